#include "log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

namespace smsd {
namespace {

Level threshold = Level::kInfo;
std::mutex logMutex;
std::mutex secretsMutex;
std::vector<std::string> secrets;

const char *Name(Level level) {
  switch (level) {
    case Level::kError:
      return "error";
    case Level::kWarning:
      return "warning";
    case Level::kInfo:
      return "info";
    case Level::kDebug:
      return "debug";
  }
  return "";
}

// The length of the UTF-8 sequence at text[i] and its code point, or 0 when the bytes
// there are not UTF-8 (a stray continuation byte, an overlong form, a surrogate, a cut end).
size_t Utf8Sequence(std::string_view text, size_t i, uint32_t &code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  return length;
}

void Hex(std::string &out, const char *format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

bool EndsValue(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '&'; }

using Found = std::vector<std::string>;

void Replace(std::string &text, size_t start, size_t length, Found *found) {
  if (found) found->push_back(text.substr(start, length));
  text.replace(start, length, "***");
}

// scheme://user:PASSWORD@host...: the password of each URL in the text.
void RedactUrlPasswords(std::string &text, Found *found) {
  for (size_t scheme = text.find("://"); scheme != std::string::npos; scheme = text.find("://", scheme + 3)) {
    const size_t start = scheme + 3;
    // libpq takes the user information up to an '@' before the first '/'; the last '@'
    // there, so a password with an '@' of its own goes whole.
    size_t end = start;
    while (end < text.size() && text[end] != '/' && !std::isspace(static_cast<unsigned char>(text[end])) &&
           text[end] != '"' && text[end] != '\'')
      ++end;
    const size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) continue;
    const size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon > at) continue;
    Replace(text, colon + 1, at - colon - 1, found);
  }
}

// password=VALUE (a URI's query, a key/value connection string, quoted or not).
void RedactPasswordParameters(std::string &text, Found *found) {
  static const std::string kKey = "password=";
  for (size_t i = 0; i + kKey.size() <= text.size(); ++i) {
    if (!std::equal(kKey.begin(), kKey.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; }))
      continue;
    const size_t start = i + kKey.size();
    size_t end = start;
    if (end < text.size() && text[end] == '\'') {
      for (++end; end < text.size() && text[end] != '\''; ++end)
        if (text[end] == '\\') ++end;
      end = std::min(end + 1, text.size());
    } else {
      while (end < text.size() && !EndsValue(text[end])) ++end;
    }
    Replace(text, start, end - start, found);
    i = start + 2;
  }
}

// %XX as the byte it stands for; anything else as it is.
std::string PercentDecoded(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void ReplaceAll(std::string &text, const std::string &what) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 3))
    text.replace(at, what.size(), "***");
}

// Now as "2026-03-15T12:30:45.123Z".
std::string UtcStamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
  return text;
}

}  // namespace

bool SetLogLevel(const std::string &name) {
  for (Level level : {Level::kError, Level::kWarning, Level::kInfo, Level::kDebug})
    if (name == Name(level)) {
      threshold = level;
      return true;
    }
  return false;
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case 0x1B:
          out += "\\e";
          break;
        case '\\':
          out += "\\\\";
          break;
        default:
          if (c < 0x20 || c == 0x7F)
            Hex(out, "\\x%02x", c);
          else
            out += static_cast<char>(c);
      }
      continue;
    }
    uint32_t code = 0;
    const size_t length = Utf8Sequence(text, i, code);
    if (length == 0) {
      Hex(out, "\\x%02x", c);
      ++i;
      continue;
    }
    // C1 controls, and the line and paragraph separators some viewers break lines at.
    if (code <= 0x9F || code == 0x2028 || code == 0x2029)
      Hex(out, "\\u%04x", code);
    else
      out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string PercentEncoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      Hex(out, "%%%02X", c);
  }
  return out;
}

void AddSecret(const std::string &secret) {
  if (secret.empty()) return;
  std::lock_guard lock(secretsMutex);
  secrets.push_back(secret);
  if (PercentEncoded(secret) != secret) secrets.push_back(PercentEncoded(secret));
}

void AddSecretsOf(const std::string &url) {
  std::string copy = url;
  Found found;
  RedactUrlPasswords(copy, &found);
  RedactPasswordParameters(copy, &found);
  for (const std::string &value : found) {
    const std::string quoted = value.size() >= 2 && value.front() == '\'' ? value.substr(1, value.size() - 2) : value;
    AddSecret(quoted);
    if (PercentDecoded(quoted) != quoted) AddSecret(PercentDecoded(quoted));
  }
}

std::string RedactSecrets(std::string_view text) {
  std::string out(text);
  RedactUrlPasswords(out, nullptr);
  RedactPasswordParameters(out, nullptr);
  std::lock_guard lock(secretsMutex);
  for (const std::string &secret : secrets) ReplaceAll(out, secret);
  return out;
}

void Log(Level level, const std::string &message) {
  if (static_cast<int>(level) > static_cast<int>(threshold)) return;
  static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
  // One event, one line: what the message carries from outside cannot break it.
  const std::string line = EscapeControls(RedactSecrets(message));
  std::lock_guard lock(logMutex);
  if (journal)
    std::fprintf(stderr, "<%d>%s\n", static_cast<int>(level), line.c_str());
  else
    std::fprintf(stderr, "%s pelkor-smsd: %s: %s\n", UtcStamp().c_str(), Name(level), line.c_str());
  std::fflush(stderr);
}

}  // namespace smsd
