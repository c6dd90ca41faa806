#pragma once
// Real WebDAV servers on free loopback ports, behind HTTP Basic authentication.
//
//   TempDir dir;
//   StandardTree tree = build_standard_tree(dir.path() / "share");
//   auto server = start_webdav_server(DavFlavour::Apache, {.root = tree.root});
//   server->dav_url();      // "http://127.0.0.1:<port>/dav/"  (the served folder)
//   server->server_url();   // "http://127.0.0.1:<port>/dav"   (as a user would type it)
//   server->user(), server->password();   // "tester" / "s3cret pass" unless given
//   server.reset();         // stops the PID it started and removes its temporary folder
//
// Flavours: Apache httpd + mod_dav_fs (the default), rclone "serve webdav", nginx + dav-ext.
// Each gets its own temporary folder for configuration, PID file, logs and scratch space; the
// served tree is made readable by other users (Apache and nginx workers run as nobody when
// the tests run as root). Start-up failures throw std::runtime_error with the server's log.
//
// Measured differences that tests meet:
//  - Apache: prefixes lp1:/g0: besides D:, lower-case %-escapes, an empty 404 propstat.
//  - rclone: random property order, entries sorted, chunked replies, upper-case %-escapes;
//    "/dav" without the slash is answered 308 with Location "/dav/".
//  - nginx dav-ext: the folder's own href lacks the trailing "/" when asked without one
//    ("/dav" lists the folder with the href "/dav").
//  - ";" stays unescaped in every server's hrefs; "#" is %23, a literal "%" is %25.
//  All three: hrefs are absolute paths; the folder itself is the first response.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/server_process.h"

namespace brisvane::testing {

enum class DavFlavour { Apache, Rclone, Nginx };

const char* flavour_name(DavFlavour flavour);
inline const std::vector<DavFlavour>& all_dav_flavours() {
    static const std::vector<DavFlavour> all{DavFlavour::Apache, DavFlavour::Rclone, DavFlavour::Nginx};
    return all;
}

struct DavServerOptions {
    std::filesystem::path root;   // the folder to serve (required)
    std::string user = "tester";  // Basic authentication; empty user: no authentication
    std::string password = "s3cret pass";
    std::string url_path = "/dav";  // where the folder appears on the server
};

class WebDavServer {
public:
    virtual ~WebDavServer();
    WebDavServer(const WebDavServer&) = delete;
    WebDavServer& operator=(const WebDavServer&) = delete;

    DavFlavour flavour() const { return flavour_; }
    int port() const { return port_; }
    int pid() const { return process_ ? process_->pid() : -1; }
    const std::string& user() const { return options_.user; }
    const std::string& password() const { return options_.password; }
    const std::filesystem::path& root() const { return options_.root; }

    // The server's own temporary folder (configuration, PID file, logs); removed on destruction.
    const std::filesystem::path& scratch_dir() const { return scratch_.path(); }

    std::string base_url() const;    // http://127.0.0.1:<port>
    std::string server_url() const;  // base_url + url_path, no trailing "/"
    std::string dav_url() const;     // server_url + "/"

    // The server's own log (error log, or the process output).
    std::string log() const;
    // Stops the server (the PID this object started). Idempotent.
    void stop();

protected:
    WebDavServer(DavFlavour flavour, DavServerOptions options);
    void launch(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {});
    // Writes an htpasswd file (apr1 MD5) for the configured user.
    std::filesystem::path write_htpasswd();

    DavFlavour flavour_;
    DavServerOptions options_;
    TempDir scratch_;
    int port_ = 0;
    std::filesystem::path log_file_;
    std::unique_ptr<ServerProcess> process_;
};

class ApacheDavServer : public WebDavServer {
public:
    explicit ApacheDavServer(DavServerOptions options);
};

class RcloneDavServer : public WebDavServer {
public:
    explicit RcloneDavServer(DavServerOptions options);
};

class NginxDavServer : public WebDavServer {
public:
    explicit NginxDavServer(DavServerOptions options);
};

std::unique_ptr<WebDavServer> start_webdav_server(DavFlavour flavour, DavServerOptions options);

}  // namespace brisvane::testing
