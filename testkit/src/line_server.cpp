#include "line_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "standin/line_endpoint.h"

namespace testkit {

void LineServer::Serve(int wake, const std::vector<int>& listeners) const {
  struct Client {
    int descriptor;
    size_t listener;
    std::string pending;
  };
  std::vector<Client> clients;
  for (;;) {
    std::vector<pollfd> entries;
    entries.push_back({wake, POLLIN, 0});
    for (int listener : listeners) entries.push_back({listener, POLLIN, 0});
    for (const Client& client : clients) entries.push_back({client.descriptor, POLLIN, 0});
    if (::poll(entries.data(), entries.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (entries[0].revents) break;
    for (size_t i = 0; i < listeners.size(); ++i) {
      if (!(entries[1 + i].revents & POLLIN)) continue;
      const int descriptor = ::accept4(listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
      if (descriptor < 0) continue;
      if (!standin::LineEndpoint::OwnPeer(descriptor)) {  // another user's peer
        ::close(descriptor);
        continue;
      }
      clients.push_back({descriptor, i, {}});
      if (opened) opened(i);
    }
    const size_t base = 1 + listeners.size();
    std::vector<size_t> gone;
    for (size_t i = 0; i + base < entries.size(); ++i) {
      if (!entries[base + i].revents) continue;
      Client& client = clients[i];
      char buffer[4096];
      const ssize_t n = ::recv(client.descriptor, buffer, sizeof buffer, 0);
      if (n <= 0 || client.pending.size() > maxPending) {
        gone.push_back(i);
        continue;
      }
      client.pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = client.pending.find('\n')) != std::string::npos;) {
        std::string request = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        if (!request.empty() && request.back() == '\r') request.pop_back();
        const std::string answer = handle(client.listener, request);
        if (!answer.empty()) {
          const std::string line = answer + "\n";
          (void)!::send(client.descriptor, line.data(), line.size(), MSG_NOSIGNAL);
        }
      }
    }
    std::sort(gone.rbegin(), gone.rend());
    for (size_t i : gone) {
      ::close(clients[i].descriptor);
      if (closed) closed(clients[i].listener);
      clients.erase(clients.begin() + static_cast<long>(i));
    }
  }
  for (const Client& client : clients) {
    ::close(client.descriptor);
    if (closed) closed(client.listener);
  }
}

}  // namespace testkit
