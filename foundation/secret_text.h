#pragma once
// A secret held in memory: a profile's password, from the form where it is typed (or the settings
// file where it is stored protected) through the settings record and a crawl to the request that
// authenticates with it and the options that hand it to the download daemon.
//
// It has no conversion to text and no output operator, so it cannot end up in a log line, a
// message or a JSON value by accident. Its clear text is handed out only to the places that send
// it somewhere, each named below; everywhere else it is compared, trimmed and tested for being
// empty.
#include <string>
#include <string_view>
#include <utility>

namespace brisvane {

// The places that take a secret's clear text, each for where it sends it; each class is defined
// (and used) only where it works.
class SecretForSettingsFile;   // foundation/settings.cpp: protected into the settings file
class SecretForHttpRequest;    // foundation/net/webdav_session.cpp: a request's Basic authentication
class SecretForDaemonOptions;  // sync/logic/daemon_options.cpp: the daemon's per-file credentials
class SecretForPasswordEntry;  // ui/main_window/profile_editor.cpp: the profile form's masked entry

class SecretText {
public:
    // What opens a secret: only the places above can make one.
    class Key {
        Key() = default;
        friend class SecretForSettingsFile;
        friend class SecretForHttpRequest;
        friend class SecretForDaemonOptions;
        friend class SecretForPasswordEntry;
    };

    SecretText() = default;
    explicit SecretText(std::string clear_text) : clear_(std::move(clear_text)) {}

    bool empty() const { return clear_.empty(); }
    // The secret without white space at either end.
    SecretText trimmed() const;
    friend bool operator==(const SecretText&, const SecretText&) = default;

    const std::string& clear_text(Key) const { return clear_; }

private:
    std::string clear_;
};

// A user name with its password, as a request authenticates with them (HTTP Basic
// authentication of the listings, the daemon's credentials for the downloads).
struct Credentials {
    std::string user;
    SecretText password;
    friend bool operator==(const Credentials&, const Credentials&) = default;
};

}  // namespace brisvane
