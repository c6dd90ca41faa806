#!/usr/bin/env python3
"""Starts programs of this machine for the Windows test programs that run under Wine.

A Windows program under Wine can start a program of the machine itself, but gets neither its
output nor its exit status; the test fixtures start their servers (Apache, rclone, nginx) and
helpers (htpasswd) through this launcher instead, with the same command lines as on Linux
(tests/support/windows/server_process.cpp is the other end).

    host_launcher.py ADDRESS_FILE --allow /usr/sbin/apache2 --allow /usr/bin/rclone ...

Listens on a free port of 127.0.0.1, writes "127.0.0.1:<port> <token>" to ADDRESS_FILE (the
value of BRISVANE_TEST_HOST_LAUNCHER) and serves until SIGTERM or SIGINT, then ends every
process it started that still runs. Only the programs given with --allow are started, and only
for a request that carries the token.

Each connection carries one request and one reply, each a line of JSON:
    {"op": "start", "argv": [...], "env": {...}, "log": "/abs/file"}  -> {"pid": N}
    {"op": "running", "pid": N}      -> {"running": bool, "status": exit status or -1}
    {"op": "stop", "pid": N}         SIGTERM, SIGKILL after 5 s  -> {"status": ...}
    {"op": "kill", "pid": N}         SIGKILL                      -> {"status": ...}
    {"op": "wait", "pid": N}         waits for the end            -> {"status": ...}
    {"op": "make_world_readable", "path": "/abs/dir"}  folders 0755, files 0644 -> {}
    {"op": "folder_link", "target": "..", "link": "/abs/link"}  a symbolic link (Wine makes
                                     none) to a folder, for the servers to follow -> {}
    {"op": "info"}                   -> {"root": bool}
Failures answer {"error": "..."}. Processes are named by the PIDs this launcher started; no
other process is ever signalled.
"""
import argparse
import hmac
import json
import os
import secrets
import signal
import socketserver
import subprocess
import sys
import threading

children = {}  # pid -> Popen, every process this launcher started
children_lock = threading.Lock()


def status_of(proc):
    code = proc.returncode
    return code if code is not None and code >= 0 else -1


def child(request):
    with children_lock:
        proc = children.get(int(request["pid"]))
    if proc is None:
        raise ValueError("no process %s was started here" % request["pid"])
    return proc


def stop(proc, grace):
    if proc.poll() is None:
        if grace:
            proc.terminate()
            try:
                proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                pass
        if proc.poll() is None:
            proc.kill()
        proc.wait()
    return status_of(proc)


def make_world_readable(root):
    os.chmod(root, 0o755)
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            path = os.path.join(folder, d)
            if not os.path.islink(path):
                os.chmod(path, 0o755)
        for f in files:
            path = os.path.join(folder, f)
            if not os.path.islink(path):
                os.chmod(path, 0o644)


def handle(request, allowed):
    op = request.get("op")
    if op == "start":
        argv = [str(a) for a in request["argv"]]
        if not argv or argv[0] not in allowed:
            raise ValueError("%s is not among the programs this launcher starts" % (argv[:1] or ["nothing"])[0])
        env = dict(os.environ)
        env.update({str(k): str(v) for k, v in request.get("env", {}).items()})
        with open(request["log"], "ab") as log:
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                    env=env, start_new_session=True)
        with children_lock:
            children[proc.pid] = proc
        return {"pid": proc.pid}
    if op == "running":
        proc = child(request)
        return {"running": proc.poll() is None, "status": status_of(proc)}
    if op == "stop":
        return {"status": stop(child(request), grace=5)}
    if op == "kill":
        return {"status": stop(child(request), grace=0)}
    if op == "wait":
        proc = child(request)
        proc.wait()
        return {"status": status_of(proc)}
    if op == "make_world_readable":
        make_world_readable(request["path"])
        return {}
    if op == "folder_link":
        os.symlink(request["target"], request["link"], target_is_directory=True)
        return {}
    if op == "info":
        return {"root": os.geteuid() == 0}
    raise ValueError("unknown request %r" % op)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("address_file")
    parser.add_argument("--allow", action="append", default=[], help="a program that may be started")
    args = parser.parse_args()
    allowed = set(args.allow)
    token = secrets.token_hex(16)

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            try:
                request = json.loads(self.rfile.readline())
                if not hmac.compare_digest(str(request.get("token", "")), token):
                    reply = {"error": "wrong token"}
                else:
                    reply = handle(request, allowed)
            except Exception as e:  # the reply names any failure; the launcher keeps serving
                reply = {"error": "%s: %s" % (type(e).__name__, e)}
            self.wfile.write((json.dumps(reply) + "\n").encode())

    class Server(socketserver.ThreadingTCPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    address = "127.0.0.1:%d %s" % (server.server_address[1], token)
    tmp = args.address_file + ".tmp"
    with open(os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write(address)
    os.replace(tmp, args.address_file)

    def end(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    try:
        server.serve_forever()
    finally:
        with children_lock:
            left = list(children.values())
        for proc in left:
            stop(proc, grace=2)


if __name__ == "__main__":
    sys.exit(main())
