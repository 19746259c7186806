#include "fake_record.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace fake {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_log;
std::map<std::string, int> g_failures;
int g_bumps = 0;

bool IsCallback(intptr_t value) { return value != 0 && value != kUtmCallbackMessageBox && value != kUtmCallbackNone; }

}  // namespace

void Fields::Add(const char* name, const std::string& value) {
  if (!text_.empty()) text_ += ' ';
  text_ += name;
  text_ += '=';
  text_ += value;
}

Fields& Fields::operator()(const char* name, const char* text) {
  Add(name, text != nullptr ? text : "(null)");
  return *this;
}

Fields& Fields::operator()(const char* name, int value) {
  Add(name, std::to_string(value));
  return *this;
}

Fields& Fields::operator()(const char* name, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  Add(name, text);
  return *this;
}

Fields& Fields::operator()(const char* name, bool value) {
  Add(name, value ? "true" : "false");
  return *this;
}

int Call(const char* exportName, SystemParams* params, const Fields& fields) {
  int code = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.push_back(fields.Text().empty() ? std::string(exportName) : std::string(exportName) + " " + fields.Text());
    auto failure = g_failures.find(exportName);
    if (failure != g_failures.end()) {
      code = failure->second;
      g_failures.erase(failure);
    }
  }
  const std::string banner = std::string("*** ") + exportName + " ***";
  if (IsCallback(UtmCallbackValue(params->LogCallback))) params->LogCallback(banner.c_str());
  if (code != 0) {
    std::snprintf(params->ErrorText, sizeof params->ErrorText, "%s\nscripted failure", exportName);
    if (IsCallback(UtmCallbackValue(params->ErrorCallback))) {
      params->ErrorCallback(kUtmErrorCoded, code, exportName, params->ErrorText);
    }
  }
  return code;
}

void Answer(char* buffer, size_t size, const std::string& text) {
  std::snprintf(buffer, size, "%s", text.c_str());
}

}  // namespace fake

extern "C" {

int fakeLog(char* out, int size) {
  std::lock_guard<std::mutex> lock(fake::g_mutex);
  std::string text;
  for (const std::string& line : fake::g_log) text += line + "\n";
  if (out != nullptr && size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
  return static_cast<int>(text.size());
}

void fakeClear() {
  std::lock_guard<std::mutex> lock(fake::g_mutex);
  fake::g_log.clear();
  fake::g_failures.clear();
}

void fakeFailNext(const char* exportName, int code) {
  std::lock_guard<std::mutex> lock(fake::g_mutex);
  fake::g_failures[exportName] = code;
}

int fakeBump() {
  std::lock_guard<std::mutex> lock(fake::g_mutex);
  return ++fake::g_bumps;
}
}
