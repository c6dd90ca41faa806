/*
 * Starts real WebDAV servers for tests. The base class checks and normalises the options, and each
 * derived constructor writes that server's configuration into the object's scratch folder and
 * starts it through launch(), which runs a ServerProcess and waits for the port to accept
 * connections. start_with_retries sets port_ to a fresh free port before every attempt, so the
 * configuration is rebuilt with the new port each time. The URL getters only read port_ and
 * url_path, so they name the live server once a constructor has returned.
 */
#include "support/webdav_servers.h"

#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace brisvane::testing {
namespace fs = std::filesystem;

namespace {

// Truncates and writes in binary mode, so no line-end translation happens; a failed open or write
// leaves the stream failed and throws.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A path in a server's configuration, quoted.
std::string dq(const fs::path& p) {
    // host_path gives the name the server's own program sees; the quotes keep a path with spaces
    // as one argument of the directive.
    return "\"" + host_path(p) + "\"";
}

// Drops every trailing "/" and adds a leading one: "dav/" and "/dav/" both become "/dav", while
// "/" and "" become "", which the servers below take as serving the folder at the site root.
std::string normalised_url_path(std::string p) {
    while (!p.empty() && p.back() == '/') p.pop_back();
    if (!p.empty() && p.front() != '/') p.insert(p.begin(), '/');
    return p;
}

}  // namespace

// The name used in start-up error messages.
const char* flavour_name(DavFlavour flavour) {
    switch (flavour) {
        case DavFlavour::Apache: return "Apache";
        case DavFlavour::Rclone: return "Rclone";
        case DavFlavour::Nginx: return "Nginx";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

// scratch_ exists before the body runs, so the log path and any htpasswd file have a folder; an
// empty root or one that is not an existing folder throws before anything on disk is changed.
WebDavServer::WebDavServer(DavFlavour flavour, DavServerOptions options)
    : flavour_(flavour), options_(std::move(options)), scratch_("brisvane-dav-") {
    if (options_.root.empty() || !fs::is_directory(options_.root))
        throw std::invalid_argument("WebDAV server: root is not a folder: " + options_.root.string());
    // Made absolute so the configuration names the folder the same way whatever folder the server
    // process starts in.
    options_.root = fs::absolute(options_.root);
    options_.url_path = normalised_url_path(options_.url_path);
    // Opened up here because the server's workers may run as an unprivileged user.
    make_world_readable(options_.root);
    log_file_ = scratch_.path() / "process.log";
}

// process_ is declared after scratch_, so it is destroyed before the folder holding its logs and
// configuration is removed.
WebDavServer::~WebDavServer() {
    stop();
}

// Before a successful start port_ is 0, so the URLs then name port 0.
std::string WebDavServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}
std::string WebDavServer::server_url() const {
    return base_url() + options_.url_path;
}
std::string WebDavServer::dav_url() const {
    return server_url() + "/";
}

// Apache and nginx are configured to write errors to error.log in the scratch folder, rclone only
// to its output; the error log is appended after a separator only when it has text.
std::string WebDavServer::log() const {
    std::string out = read_file(log_file_);
    std::string err = read_file(scratch_.path() / "error.log");
    if (!err.empty()) out += "\n--- error.log ---\n" + err;
    return out;
}

// Does nothing when no process was started or the start failed, since launch() resets process_
// then.
void WebDavServer::stop() {
    if (process_) process_->stop();
}

void WebDavServer::launch(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env) {
    process_ = std::make_unique<ServerProcess>(argv, log_file_, env);
    // wait_for_port's default gives the server up to 15 seconds, less when the child exits first.
    if (!wait_for_port(port_, *process_)) {
        // The child is stopped before its log is read, so its output is complete; the text is
        // taken before the process object is dropped, and the runtime_error thrown is what
        // start_with_retries catches to try another port.
        process_->stop();
        std::string text = log();
        process_.reset();
        throw std::runtime_error(std::string(flavour_name(flavour_)) + " WebDAV server did not start on port " +
                                 std::to_string(port_) + ":\n" + text);
    }
}

fs::path WebDavServer::write_htpasswd() {
    fs::path file = scratch_.path() / "htpasswd";
    // -c creates the file anew, -b takes the password from the command line and -m selects MD5;
    // any non-zero status, including -1 when htpasswd could not run, throws with the program's
    // output.
    if (run_program({"/usr/bin/htpasswd", "-c", "-b", "-m", host_path(file), options_.user, options_.password},
                    scratch_.path() / "htpasswd.log") != 0)
        throw std::runtime_error("htpasswd failed: " + read_file(scratch_.path() / "htpasswd.log"));
    // Mode 0644, so workers running as nobody can read the file.
    fs::permissions(file,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    return file;
}

namespace {

// Picks a free port and starts the server; a port taken in between is tried again.
void start_with_retries(int& port, const std::function<void()>& start) {
    // Three attempts in all (0, 1 and 2); the third failure is rethrown. Any std::runtime_error
    // counts, which includes std::filesystem errors and write_text failures raised inside start,
    // not only a port taken in between.
    for (int attempt = 0;; ++attempt) {
        // Written through the reference, so the start callback sees the new port in port_.
        port = free_loopback_port();
        try {
            start();
            return;
        } catch (const std::runtime_error&) {
            if (attempt >= 2) throw;
        }
    }
}

}  // namespace

// Builds httpd.conf from nothing and loads only the listed modules, so no system-wide Apache
// configuration is read.
ApacheDavServer::ApacheDavServer(DavServerOptions options) : WebDavServer(DavFlavour::Apache, std::move(options)) {
    const fs::path dir = scratch_.path();
    fs::create_directories(dir / "run");
    fs::create_directories(dir / "lock");
    // Mode 0777 lets workers running as nobody create the DAV lock database here.
    fs::permissions(dir / "lock", fs::perms::all);
    std::string auth;
    // An empty user means no authentication: the served folder is then open to anyone.
    if (!options_.user.empty()) {
        fs::path pw = write_htpasswd();
        auth =
            "    AuthType Basic\n"
            "    AuthName \"Brisvane test\"\n"
            "    AuthBasicProvider file\n"
            "    AuthUserFile " +
            dq(pw) +
            "\n"
            "    Require valid-user\n";
    } else {
        auth = "    Require all granted\n";
    }
    const std::string mods = "/usr/lib/apache2/modules/";
    // Rebuilt inside the callback because the Listen line depends on port_, which changes on every
    // attempt.
    start_with_retries(port_, [&] {
        std::string conf;
        conf += "ServerRoot " + dq(dir) + "\n";
        conf += "ServerName 127.0.0.1\n";
        conf += "Listen 127.0.0.1:" + std::to_string(port_) + "\n";
        conf += "PidFile " + dq(dir / "httpd.pid") + "\n";
        conf += "DefaultRuntimeDir " + dq(dir / "run") + "\n";
        conf += "ErrorLog " + dq(dir / "error.log") + "\n";
        conf += "LogLevel warn\n";
        for (const char* m : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
                              "alias", "dav", "dav_fs"})
            conf += std::string("LoadModule ") + m + "_module " + mods + "mod_" + m + ".so\n";
        // Only an Apache started as root switches users; otherwise its workers keep the test's own
        // user.
        if (host_runs_as_root()) conf += "User nobody\nGroup nogroup\n";
        conf += "StartServers 1\nServerLimit 2\nThreadsPerChild 16\nMaxRequestWorkers 32\n";
        conf += "KeepAlive On\nMaxKeepAliveRequests 0\nKeepAliveTimeout 15\n";
        conf += "DAVLockDB " + dq(dir / "lock" / "davlock") + "\n";
        // Everything is denied by default; only the served folder is opened below.
        conf += "<Directory />\n    AllowOverride None\n    Require all denied\n</Directory>\n";
        // With an empty url_path the folder is the site root; otherwise the Alias maps url_path,
        // such as "/dav", onto it.
        if (options_.url_path.empty()) conf += "DocumentRoot " + dq(options_.root) + "\n";
        else conf += "Alias " + options_.url_path + " " + dq(options_.root) + "\n";
        conf += "<Directory " + dq(options_.root) + ">\n    Dav On\n    AllowOverride None\n" + auth + "</Directory>\n";
        write_text(dir / "httpd.conf", conf);
        // -DFOREGROUND keeps apache2 from detaching, so the PID ServerProcess started is the
        // server it later stops; the two variables point its run and log folders into the scratch
        // folder.
        launch({"/usr/sbin/apache2", "-d", host_path(dir), "-f", host_path(dir / "httpd.conf"), "-DFOREGROUND"},
               {{"APACHE_RUN_DIR", host_path(dir / "run")}, {"APACHE_LOG_DIR", host_path(dir)}});
    });
}

// HOME and the XDG variables point rclone's configuration and cache into the scratch folder, so
// nothing in the user's home is read or written.
RcloneDavServer::RcloneDavServer(DavServerOptions options) : WebDavServer(DavFlavour::Rclone, std::move(options)) {
    const fs::path dir = scratch_.path();
    start_with_retries(port_, [&] {
        std::vector<std::string> argv{"/usr/bin/rclone", "serve",
                                      "webdav",          host_path(options_.root),
                                      "--addr",          "127.0.0.1:" + std::to_string(port_),
                                      "--config",        host_path(dir / "rclone.conf"),
                                      "--cache-dir",     host_path(dir / "cache")};
        // Without --baseurl rclone serves the folder at the site root, which matches an empty
        // url_path.
        if (!options_.url_path.empty()) {
            argv.push_back("--baseurl");
            argv.push_back(options_.url_path);
        }
        if (!options_.user.empty()) {
            // The credentials go on the command line, so no htpasswd file is written for rclone.
            argv.insert(argv.end(), {"--user", options_.user, "--pass", options_.password});
        }
        launch(argv, {{"HOME", host_path(dir)},
                      {"XDG_CACHE_HOME", host_path(dir / "cache")},
                      {"XDG_CONFIG_HOME", host_path(dir)}});
    });
}

NginxDavServer::NginxDavServer(DavServerOptions options) : WebDavServer(DavFlavour::Nginx, std::move(options)) {
    const fs::path dir = scratch_.path();
    // The temporary folders do not depend on the port, so they are made once, outside the retry
    // loop.
    for (const char* t : {"body", "proxy", "fastcgi", "uwsgi", "scgi"}) fs::create_directories(dir / "tmp" / t);
    std::string auth;
    // Without a user no auth lines are added and the location is open.
    if (!options_.user.empty()) {
        fs::path pw = write_htpasswd();
        auth =
            "            auth_basic \"Brisvane test\";\n"
            "            auth_basic_user_file " +
            dq(pw) + ";\n";
    }
    start_with_retries(port_, [&] {
        std::string conf;
        // daemon off and master_process off keep one nginx process in the foreground, so the
        // started PID is the one serving.
        conf += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
        conf += "pid " + dq(dir / "nginx.pid") + ";\n";
        conf += "error_log " + dq(dir / "error.log") + " warn;\n";
        conf += "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n";
        if (host_runs_as_root()) conf += "user nobody nogroup;\n";
        conf += "events { worker_connections 256; }\n";
        conf += "http {\n    access_log off;\n";
        conf += "    client_body_temp_path " + dq(dir / "tmp" / "body") + ";\n";
        conf += "    proxy_temp_path " + dq(dir / "tmp" / "proxy") + ";\n";
        conf += "    fastcgi_temp_path " + dq(dir / "tmp" / "fastcgi") + ";\n";
        conf += "    uwsgi_temp_path " + dq(dir / "tmp" / "uwsgi") + ";\n";
        conf += "    scgi_temp_path " + dq(dir / "tmp" / "scgi") + ";\n";
        conf += "    keepalive_requests 100000;\n";
        conf += "    server {\n        listen 127.0.0.1:" + std::to_string(port_) + ";\n";
        conf += "        root " + dq(dir / "empty") + ";\n";
        // With an empty url_path the location is "/" and the alias is the root plus "/"; otherwise
        // location "/dav" maps "/dav/x" onto root + "/x", the alias having no trailing slash
        // because the location has none.
        std::string loc = options_.url_path.empty() ? "/" : options_.url_path;
        std::string target = options_.url_path.empty() ? host_path(options_.root) + "/" : host_path(options_.root);
        conf += "        location " + loc + " {\n            alias \"" + target + "\";\n";
        // PROPFIND and OPTIONS come from the dav-ext module loaded above.
        conf += "            dav_ext_methods PROPFIND OPTIONS;\n" + auth + "        }\n";
        conf += "    }\n}\n";
        write_text(dir / "nginx.conf", conf);
        // -p with a trailing "/" makes the scratch folder nginx's prefix; -e sends even start-up
        // errors to error.log.
        launch({"/usr/sbin/nginx", "-p", host_path(dir) + "/", "-c", host_path(dir / "nginx.conf"), "-e",
                host_path(dir / "error.log")});
    });
}

// A returned server is already listening; a failed start throws from the constructor, so no
// half-started object is returned.
std::unique_ptr<WebDavServer> start_webdav_server(DavFlavour flavour, DavServerOptions options) {
    switch (flavour) {
        case DavFlavour::Apache: return std::make_unique<ApacheDavServer>(std::move(options));
        case DavFlavour::Rclone: return std::make_unique<RcloneDavServer>(std::move(options));
        case DavFlavour::Nginx: return std::make_unique<NginxDavServer>(std::move(options));
    }
    // Reached only for a value outside the enumerators.
    throw std::invalid_argument("unknown WebDAV flavour");
}

}  // namespace brisvane::testing
