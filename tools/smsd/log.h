// Log lines on stderr. Under systemd (JOURNAL_STREAM set) each line starts with its
// syslog priority, "<3>" and so on, which journald reads as the level (and stamps the
// time itself); elsewhere each line starts with the UTC time, "2026-03-15T12:30:45.123Z".
//
// Every message is made safe on its way out: control characters become visible escapes,
// so a field from the phone or the database ("X\n<0>FAKE" as a sender) can never start
// a line of its own, and the passwords of URLs in it become "***".
#pragma once

#include <string>
#include <string_view>

namespace smsd {

enum class Level { kError = 3, kWarning = 4, kInfo = 6, kDebug = 7 };

// false for an unknown name.
bool SetLogLevel(const std::string &name);
void Log(Level level, const std::string &message);

// The text with C0 controls, DEL, C1 controls (U+0080-U+009F), bytes that are not
// UTF-8, and the backslash itself written as \n, \r, \t, \e, \\ or \xNN; everything
// else (printable ASCII, other UTF-8) as it is. The result is one line.
std::string EscapeControls(std::string_view text);

// The text with the password of every URL in it ("scheme://user:PASSWORD@host") and
// the value of every password parameter ("password=PASSWORD", "sslpassword=...") replaced
// by "***", and every secret given to AddSecret as well. For start-up lines and error
// texts, which may echo a database URL (libpq's errors do).
std::string RedactSecrets(std::string_view text);

// A secret (a password read from a file) that RedactSecrets removes wherever it shows,
// as it is and percent-encoded.
void AddSecret(const std::string &secret);

// Registers the passwords in a URL (see RedactSecrets) as secrets, so that an error
// text echoing them in another form (decoded, cut differently) is cleaned too.
void AddSecretsOf(const std::string &url);

// How a secret is written inside a URL: every byte but unreserved ones as %XX.
std::string PercentEncoded(std::string_view text);

}  // namespace smsd
