#pragma once
// The OAuth2 access token for a mail server, printed by a command the job names (the way mail
// clients such as msmtp get theirs, e.g. "oauth2l fetch --cache ~/.token mail"). The command
// runs without a shell: its text is split into the program and its arguments at blanks, with
// double quotes around an argument that holds blanks. Its output is the token and is never
// logged or shown.

#include <QString>
#include <functional>

namespace ds::mail {

// Runs command and returns the first line of what it prints, without surrounding blanks.
// Throws MailError (naming only the program, never its output) when it cannot be started, does
// not end within timeoutMs, ends with an error or prints no token. onWait is called while it
// runs.
QString fetchOAuthToken(const QString& command, int timeoutMs = 60000,
                        const std::function<void()>& onWait = {});

} // namespace ds::mail
