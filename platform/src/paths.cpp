// Windows-style paths mapped onto the station root, and the whole-file helpers
// that the registry and the profile functions share.
#include "benchplat/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "paths_internal.h"

namespace fs = std::filesystem;

namespace plat {
namespace {

std::mutex g_rootMutex;
bool g_rootSet = false;
fs::path g_root;

fs::path DefaultRoot() {
  if (const char* root = std::getenv("BENCHDESK_ROOT"); root && *root) {
    std::error_code ec;
    fs::path p = fs::absolute(root, ec);  // a later chdir must not move the root
    return ec ? fs::path(root) : p;
  }
  // The XDG base-directory rules ignore a relative XDG_DATA_HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "benchdesk";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/benchdesk";
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return fs::path(found->pw_dir) / ".local/share/benchdesk";
  return fs::path("/tmp") / ("benchdesk-" + std::to_string(getuid()));
}

std::string Join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out = folder;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

fs::path StationRoot() {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  if (!g_rootSet) {
    g_root = DefaultRoot();
    g_rootSet = true;
  }
  return g_root;
}

void SetStationRoot(const fs::path& root) {
  std::error_code ec;
  fs::path absolute = root.empty() ? root : fs::absolute(root, ec);
  std::lock_guard<std::mutex> lock(g_rootMutex);
  g_root = ec ? root : absolute;
  g_rootSet = !root.empty();  // empty: read the environment again
}

namespace detail {

bool HasWindowsSyntax(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return true;
  const unsigned char c = path.empty() ? 0 : static_cast<unsigned char>(path[0]);
  return path.size() >= 2 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

std::string MapSyntax(std::string_view in) {
  if (in.empty()) return {};
  std::string base;
  size_t start = 0;
  bool rooted = true;  // ".." never climbs above `base`
  const unsigned char c0 = static_cast<unsigned char>(in[0]);
  if (in.size() >= 2 && ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z')) && in[1] == ':') {
    base = (StationRoot() / (std::string("drive_") + FoldLower(in[0]))).string();
    start = 2;
  } else if (in.size() >= 2 && in[0] == '\\' && in[1] == '\\') {
    base = (StationRoot() / "unc").string();  // \\server\share\x
    start = 2;
  } else if (in[0] == '\\') {
    base = (StationRoot() / "drive_c").string();  // the root of the current drive
    start = 1;
  } else if (in[0] == '/') {
    base = "/";
    start = 1;
  } else {
    rooted = false;  // relative to the working folder
  }

  std::vector<std::string_view> parts;
  std::string_view rest = in.substr(start);
  while (!rest.empty()) {
    size_t cut = rest.find_first_of("\\/");
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }

  if (base.empty() && parts.empty()) return std::string(1, '.');
  std::string out = std::move(base);
  for (std::string_view part : parts) {
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
  }
  return out;
}

std::string ResolveCase(const std::string& mapped) {
  if (mapped.empty()) return mapped;
  struct stat st;
  if (lstat(mapped.c_str(), &st) == 0) return mapped;

  std::string current = mapped[0] == '/' ? "/" : "";
  std::string_view rest = mapped;
  bool lookup = true;
  while (!rest.empty()) {
    size_t cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (part.empty()) continue;
    std::string candidate = Join(current, part);
    if (!lookup || part == "." || part == "..") {
      current = std::move(candidate);
      continue;
    }
    if (lstat(candidate.c_str(), &st) == 0) {
      current = std::move(candidate);
      continue;
    }
    const int error = errno;
    std::string best;
    if (error == ENOENT) {
      if (DIR* dir = opendir(current.empty() ? "." : current.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
          std::string_view name = entry->d_name;
          if (name == "." || name == "..") continue;
          if (EqualsNoCase(name, part) && (best.empty() || name < best)) best = std::string(name);
        }
        closedir(dir);
      }
    }
    if (best.empty()) {
      lookup = false;  // this one and the rest keep the case given
      current = std::move(candidate);
    } else {
      current = Join(current, best);
    }
  }
  return current;
}

ReadStatus ReadWholeFile(const std::string& path, std::string& out, size_t limit, struct stat* st) {
  out.clear();
  // O_NONBLOCK: a FIFO or device put where a file was expected must not hang
  // the reader (it is refused below); regular files ignore the flag.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Error;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return ReadStatus::Error;
  }
  if (static_cast<uint64_t>(info.st_size) > limit) {
    close(fd);
    return ReadStatus::TooBig;
  }
  out.resize(static_cast<size_t>(info.st_size));
  size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (out.size() > limit) {
        close(fd);
        out.clear();
        return ReadStatus::TooBig;
      }
      out.resize(out.size() + 4096);  // the file grew while we read it
    }
    ssize_t n = read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      out.clear();
      return ReadStatus::Error;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  out.resize(have);
  if (have > limit) {
    close(fd);
    out.clear();
    return ReadStatus::TooBig;
  }
  if (st) *st = info;
  close(fd);
  return ReadStatus::Ok;
}

int WriteFileAtomically(const std::string& pathIn, std::string_view bytes, mode_t mode, struct stat* st) {
  std::string path = pathIn;
  struct stat link;
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // Replace the file that the link points to, not the link.
    if (char* real = realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  std::string temp = Join(folder, "." + base + ".tmp.XXXXXX");

  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!error && fchmod(fd, mode & 07777) != 0) error = errno;
  if (!error && fsync(fd) != 0) error = errno;
  if (!error && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    close(fd);
    unlink(temp.c_str());
    return error;
  }
  if (st && fstat(fd, st) != 0) std::memset(st, 0, sizeof *st);
  close(fd);
  // The folder is not fsynced: the rename is atomic without it (after a crash
  // the file is the old one or the new one, each whole), and every write would
  // pay another disk flush.
  return 0;
}

}  // namespace detail

fs::path MapPath(std::string_view path) { return fs::path(detail::ResolveCase(detail::MapSyntax(path))); }

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return false;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::optional<fs::path> PathInFolder(const fs::path& folder, std::string_view name) {
  if (!IsPlainFileName(name)) return std::nullopt;
  std::string joined = Join(folder.string(), name);
  return fs::path(detail::ResolveCase(joined));
}

}  // namespace plat
