#pragma once
// The relay that carries a profile's credentials to its own server, and nowhere else.
//
// The download daemon follows a server's redirects by itself, and takes whatever credentials it
// holds along to wherever they lead. So it is given none. A file whose server asks for them is
// handed to the daemon at an address of this relay on 127.0.0.1 instead:
//   http://127.0.0.1:<port>/<token>/<the file's path and query>
// where the token (random, one per origin as written and credentials) names the server and the
// credentials. The relay sends the request on to that server over http or https with Basic
// authentication added, follows no redirect itself, and hands the reply back as it came. A
// redirect within the server's origin (scheme, host, port) is rewritten to the relay, so that the
// daemon comes back through it; a redirect anywhere else is handed on as it is, and the daemon
// goes there directly, without credentials. Nothing but GET and HEAD is relayed, and nothing
// with a token the relay did not make.
//
// The daemon reports its tasks at the relay's address; `origin_url` gives back the file's own
// address, exactly as it was handed over.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/secret_text.h"
#include "sync/logic/daemon_task.h"

namespace brisvane {

class CredentialRelay {
public:
    // Starts listening on 127.0.0.1 (a port of the system's choice) and serving at once.
    // `ca_file` (PEM) replaces the system's certificates as what an https server's must chain to
    // (tests: a server of their own); empty: the system's. Throws std::runtime_error when it
    // cannot listen.
    explicit CredentialRelay(std::string ca_file = {});
    // Stops listening, ends the connections being served and waits for their threads.
    ~CredentialRelay();
    CredentialRelay(const CredentialRelay&) = delete;
    CredentialRelay& operator=(const CredentialRelay&) = delete;

    int port() const;

    // The relay's address for `file_url`, a URL of the origin of `server_url` (http or https),
    // with the credentials to add on the way. Throws std::invalid_argument for a URL off that
    // origin.
    std::string relay_url(std::string_view file_url, std::string_view server_url, const Credentials& credentials);

    // The file's own URL for an address made by relay_url; any other text as it is.
    std::string origin_url(std::string_view uri) const;

    // What the relay did, for tests and benchmarks.
    struct Counters {
        std::uint64_t connections = 0;  // from the daemon
        std::uint64_t requests = 0;     // relayed to a server
        std::uint64_t refused = 0;      // answered by the relay itself (unknown token, method, syntax)
    };
    Counters counters() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The program's one relay, started at its first use; it lives as long as the process. Throws as
// the constructor does.
CredentialRelay& shared_credential_relay();

// Every URI of the tasks' files as the file's own URL (a relay address of the shared relay
// becomes the URL it stands for; nothing changes while the relay has not been started).
void show_files_at_their_origin(std::vector<DaemonTaskRecord>& tasks);

}  // namespace brisvane
