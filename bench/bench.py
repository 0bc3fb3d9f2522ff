#!/usr/bin/python3
"""The benchmark behind bench/run: the program against wget -N, curl and a plain C stat loop.

bench/run builds the binaries and the helpers and then runs this script; see bench/run --help.
"""
import argparse
import datetime
import json
import os
import random
import re
import shlex
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

OLD_DATE = datetime.datetime(2024, 1, 10, 8, 0, 0).timestamp()
NEW_DATE = datetime.datetime(2024, 6, 1, 12, 0, 0).timestamp()
MODULE = "lumidor"
BIG_MODULE = "duzy"
DETECT_MODULE = "indeks"
BIG_NAME = "duzy.bin"


def log(text):
    print(text, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


def run(*cmd, **kw):
    return subprocess.run([str(c) for c in cmd], check=True, **kw)


def write_random(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, 8 << 20)
            f.write(rng.randbytes(n))
            left -= n


def tree_files(root):
    out = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, root)] = path
    return out


def same_file(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x = fa.read(1 << 20)
            if x != fb.read(1 << 20):
                return False
            if not x:
                return True


def check_tree(expected, actual, what):
    """Every file of expected is in actual byte for byte, and actual holds no other file."""
    want = tree_files(expected)
    have = tree_files(actual)
    missing = sorted(set(want) - set(have))
    extra = sorted(set(have) - set(want))
    differ = sorted(p for p in set(want) & set(have) if not same_file(want[p], have[p]))
    if missing or extra or differ:
        raise RuntimeError("%s: the installed tree differs from the served one: %d missing %s, "
                           "%d extra %s, %d different %s" % (
                               what, len(missing), missing[:3], len(extra), extra[:3],
                               len(differ), differ[:3]))


class Bench:
    def __init__(self, args):
        self.a = args
        self.work = os.path.abspath(args.work)
        self.bin = os.path.abspath(args.bin)
        self.helpers = os.path.abspath(args.helpers)
        self.program = os.path.join(self.bin, "Vantorell.exe")
        self.publish = os.path.join(self.bin, "vantorell-publish")
        self.detect = os.path.join(self.bin, "vantorell-bench-detect")
        self.measure = os.path.join(self.helpers, "measure")
        self.statloop = os.path.join(self.helpers, "statloop")
        self.results = {}  # row -> tool -> list of measurement dicts
        self.procs = []
        self.program_rss = []

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    # ---- preparing the product and the servers ----------------------------------------------

    def make_product(self):
        a = self.a
        rng = random.Random(20261215)
        prod = self.path("product", "v1")
        # Sizes from a skewed distribution (many small files, some large ones), scaled to the
        # total; every file has at least one byte.
        weights = [rng.lognormvariate(0, 1.5) for _ in range(a.files)]
        total = a.mib << 20
        sizes = [max(1, int(w / sum(weights) * total)) for w in weights]
        self.files = []
        for i, size in enumerate(sizes):
            rel = "d%02d/s%02d/plik%05d.bin" % (i % 17, (i // 17) % 9, i)
            if i % 5 == 0:
                rel = "d%02d/plik%05d.dat" % (i % 17, i)
            self.files.append(rel)
            path = os.path.join(prod, rel)
            write_random(path, size, rng)
            os.utime(path, (OLD_DATE, OLD_DATE))
        self.product_bytes = sum(sizes)
        # Version 2: every tenth file has new content and a newer date.
        prod2 = self.path("product", "v2")
        shutil.copytree(prod, prod2, copy_function=shutil.copy2)
        self.changed = self.files[::10]
        for rel in self.changed:
            path = os.path.join(prod2, rel)
            write_random(path, os.path.getsize(path), rng)
            os.utime(path, (NEW_DATE, NEW_DATE))
        self.changed_bytes = sum(os.path.getsize(os.path.join(prod2, r)) for r in self.changed)
        big = self.path("product", "big", BIG_NAME)
        write_random(big, a.big_mib << 20, rng)
        os.utime(big, (OLD_DATE, OLD_DATE))

    def publish_module(self, product, server, folder):
        os.makedirs(server, exist_ok=True)
        run(self.publish, "module", "--product", product, "--server", server, "--folder", folder,
            "--title", folder, "--version", "1.0", "--pack-over", str(1 << 62),
            stdout=subprocess.DEVNULL)

    def finish_server(self, server, folder):
        run(self.publish, "modules", "--server", server, "--module", "%s=%s" % (folder, folder),
            stdout=subprocess.DEVNULL)
        run(self.publish, "release", "--server", server, "--program", self.program, "--key",
            self.a.key, stdout=subprocess.DEVNULL)

    def date_served_files(self, product, server, folder):
        """Gives each served file its product file's date, as on a server where each version
        was published when it was made: wget -N decides by the server's Last-Modified."""
        for rel in self.files:
            t = os.path.getmtime(os.path.join(product, rel))
            os.utime(os.path.join(server, folder, rel), (t, t))

    def make_servers(self):
        v1, v2, big = self.path("srv", "v1"), self.path("srv", "v2"), self.path("srv", "big")
        self.publish_module(self.path("product", "v1"), v1, MODULE)
        self.finish_server(v1, MODULE)
        self.date_served_files(self.path("product", "v1"), v1, MODULE)
        shutil.copytree(v1, v2, copy_function=shutil.copy2)
        self.publish_module(self.path("product", "v2"), v2, MODULE)
        self.finish_server(v2, MODULE)
        self.date_served_files(self.path("product", "v2"), v2, MODULE)
        self.publish_module(self.path("product", "big"), big, BIG_MODULE)
        self.finish_server(big, BIG_MODULE)

    def make_tls(self):
        tls = self.path("tls")
        os.makedirs(tls)
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        quiet = dict(cwd=tls, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run("openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Vantorell Bench CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", **quiet)
        with open(os.path.join(tls, "server.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n")
        run("openssl", "req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj",
            "/CN=localhost", **quiet)
        run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext",
            **quiet)
        self.ca = os.path.join(tls, "ca.pem")

    def start_nginx(self):
        nginx = self.path("nginx")
        os.makedirs(nginx)
        self.ports = {name: free_port() for name in ("v1", "v2", "big")}
        servers = []
        for name, port in self.ports.items():
            servers.append("""
  server {
    listen 127.0.0.1:%d ssl;
    root %s;
    access_log %s/%s.log bench;
    location = /log.php { return 200 "OK"; }
  }""" % (port, self.path("srv", name), nginx, name))
        tls = self.path("tls")
        conf = """
daemon off;
master_process on;
worker_processes 1;
user root root;
pid %(n)s/nginx.pid;
error_log %(n)s/error.log;
events { worker_connections 512; }
http {
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 1000000;
  keepalive_timeout 120s;
  log_format bench '$ssl_session_reused "$request" $status $body_bytes_sent';
  ssl_protocols TLSv1.2;
  ssl_certificate %(t)s/server.pem;
  ssl_certificate_key %(t)s/server.key;
  ssl_session_cache shared:bench:4m;
  client_body_temp_path %(n)s/body;
  proxy_temp_path %(n)s/proxy;
  fastcgi_temp_path %(n)s/fastcgi;
  uwsgi_temp_path %(n)s/uwsgi;
  scgi_temp_path %(n)s/scgi;
%(s)s
}
""" % {"n": nginx, "t": tls, "s": "".join(servers)}
        with open(os.path.join(nginx, "nginx.conf"), "w") as f:
            f.write(conf)
        self.procs.append(subprocess.Popen(
            ["nginx", "-p", nginx, "-c", os.path.join(nginx, "nginx.conf"), "-e",
             os.path.join(nginx, "error.log")], stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(nginx, "stderr"), "w")))
        for port in self.ports.values():
            wait_port(port)

    def start_ftp(self):
        ftp = self.path("vsftpd")
        os.makedirs(os.path.join(ftp, "empty"))
        self.ftp_port = free_port()
        pasv = free_port()
        conf = """listen=YES
listen_address=127.0.0.1
listen_port=%d
background=NO
anonymous_enable=YES
anon_root=%s
no_anon_password=YES
local_enable=NO
write_enable=NO
seccomp_sandbox=NO
secure_chroot_dir=%s/empty
ftp_username=ftp
nopriv_user=ftp
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=%d
pasv_max_port=%d
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
vsftpd_log_file=%s/vsftpd.log
""" % (self.ftp_port, self.path("srv", "big"), ftp, max(1024, pasv - 50), min(65535, pasv + 50),
       ftp)
        with open(os.path.join(ftp, "vsftpd.conf"), "w") as f:
            f.write(conf)
        self.procs.append(subprocess.Popen(["vsftpd", os.path.join(ftp, "vsftpd.conf")],
                                           stdout=subprocess.DEVNULL,
                                           stderr=open(os.path.join(ftp, "stderr"), "w")))
        wait_port(self.ftp_port)
        self.ftp_log = os.path.join(ftp, "vsftpd.log")

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()

    # ---- counting the server's requests -----------------------------------------------------

    def request_count(self, server):
        if server == "ftp":
            path, pattern = self.ftp_log, "FTP command:"
        else:
            path, pattern = self.path("nginx", server + ".log"), None
        if not os.path.exists(path):
            return 0, 0
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()
        if pattern:
            return sum(pattern in line for line in lines), 0
        return len(lines), sum(line.startswith("r ") for line in lines)

    # ---- running one measured command -------------------------------------------------------

    def measured(self, row, tool, server, cmd, env=None, program=False):
        out = self.path("measure.out")
        if os.path.exists(out):
            os.remove(out)
        before, _ = self.request_count(server)
        # The program ends every other running copy of itself by name: each run gets a PID
        # namespace of its own, and so does every peer, to cost the same.
        proc = subprocess.run(["unshare", "-pf", "--mount-proc", self.measure, out] + cmd,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if proc.returncode != 0:
            raise RuntimeError("%s / %s failed (exit %d): %s\n%s" % (
                row, tool, proc.returncode, " ".join(cmd[:3]), proc.stderr.decode()[-2000:]))
        with open(out) as f:
            wall, user, sys_, rss, wchar, syscw, code = f.read().split()
        after, _ = self.request_count(server)
        m = {"wall": float(wall), "cpu": float(user) + float(sys_), "rss_kib": int(rss),
             "written": int(wchar), "writes": int(syscw), "requests": after - before,
             "stdout": proc.stdout.decode(errors="replace")}
        self.results.setdefault(row, {}).setdefault(tool, []).append(m)
        if program:
            self.program_rss.append(int(rss))
        return m

    # ---- the program ------------------------------------------------------------------------

    def program_env(self, app):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update(TEMP=os.path.join(app, "temp"), SSL_CERT_FILE=self.ca,
                   VANTORELL_REGISTRY=os.path.join(app, "registry.ini"),
                   VANTORELL_REPORT_HOST="localhost:%d" % self.ports["v1"],
                   XDG_CONFIG_HOME=os.path.join(app, "config"))
        return env

    def program_app(self, name, protocol, server_port, module, install):
        """The updater's folder for one kind of run: the program, its settings, its registry."""
        app = self.path("app", name)
        if os.path.exists(app):
            shutil.rmtree(app)
        for sub in ("temp", "config"):
            os.makedirs(os.path.join(app, sub))
        shutil.copy2(self.program, os.path.join(app, "Vantorell.exe"))
        lines = ["[Main]", "IniVer=2", "UpdateServer=3", "UpdateProtocol=" + protocol,
                 "UpdateLogProtocol=HTTP", "UpdateServerHTTP=localhost:%d" % server_port,
                 "UpdateServerFTP=127.0.0.1:%d" % self.ftp_port, "UpdateServerPassive=1",
                 "[Proxy]", "UseServer=0", "[0]", "ID=" + module,
                 "ProgramDirectory=" + install, "Actualization=1"]
        with open(os.path.join(app, "Vantorell.ini"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp1250"))
        with open(os.path.join(app, "registry.ini"), "w") as f:
            f.write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVANTA\\PXN]\nUserID=1234/56\n")
        return app

    def set_server_port(self, app, port):
        ini = os.path.join(app, "Vantorell.ini")
        with open(ini, "rb") as f:
            text = f.read().decode("cp1250")
        text = re.sub(r"UpdateServerHTTP=localhost:\d+", "UpdateServerHTTP=localhost:%d" % port,
                      text)
        with open(ini, "wb") as f:
            f.write(text.encode("cp1250"))

    def run_program(self, row, app, server):
        return self.measured(row, "program", server,
                             ["timeout", "1800"] + shlex.split(self.a.wrap) +
                             [os.path.join(app, "Vantorell.exe"), "task"],
                             env=self.program_env(app), program=True)

    # ---- the peers --------------------------------------------------------------------------

    def url_list(self, port):
        path = self.path("urls-%d.txt" % port)
        with open(path, "w") as f:
            for rel in self.files:
                f.write("https://localhost:%d/%s/%s\n" % (port, MODULE, rel))
        return path

    def curl_config(self, port, dest):
        path = self.path("curl-%d.conf" % port)
        with open(path, "w") as f:
            for rel in self.files:
                f.write('url = "https://localhost:%d/%s/%s"\noutput = "%s/%s/%s"\n' % (
                    port, MODULE, rel, dest, MODULE, rel))
        return path

    def run_wget(self, row, port, dest):
        # -x -nH keeps the server's folders below dest: dest/lumidor/<file>.
        return self.measured(row, "wget -N", "v1" if port == self.ports["v1"] else "v2",
                             ["wget", "-q", "-N", "-x", "-nH", "-P", dest,
                              "--ca-certificate=" + self.ca, "-i", self.url_list(port)])

    def run_curl_tree(self, row, port, dest):
        return self.measured(row, "curl", "v1",
                             ["curl", "-s", "-S", "--fail", "-R", "--create-dirs", "--cacert",
                              self.ca, "-K", self.curl_config(port, dest)])

    # ---- the rows ---------------------------------------------------------------------------

    def order(self, tools, round_):
        k = round_ % len(tools)
        return tools[k:] + tools[:k]

    def tree_rows(self):
        inst = self.path("inst", "program")
        wget_dest = self.path("inst", "wget")
        curl_dest = self.path("inst", "curl")
        app = self.program_app("tree", "HTTP", self.ports["v1"], MODULE, inst)
        v1, v2 = self.path("product", "v1"), self.path("product", "v2")
        for r in range(self.a.rounds):
            log("round %d/%d: the product tree" % (r + 1, self.a.rounds))
            for d in (inst, wget_dest, curl_dest):
                if os.path.exists(d):
                    shutil.rmtree(d)
            os.makedirs(inst)
            shutil.rmtree(os.path.join(app, "temp"))
            os.makedirs(os.path.join(app, "temp"))
            self.set_server_port(app, self.ports["v1"])
            first = "first installation"
            for tool in self.order(["program", "wget", "curl"], r):
                if tool == "program":
                    self.run_program(first, app, "v1")
                    check_tree(v1, inst, "program, " + first)
                elif tool == "wget":
                    self.run_wget(first, self.ports["v1"], wget_dest)
                    check_tree(v1, os.path.join(wget_dest, MODULE), "wget, " + first)
                else:
                    self.run_curl_tree(first, self.ports["v1"], curl_dest)
                    check_tree(v1, os.path.join(curl_dest, MODULE), "curl, " + first)
            same = "update, nothing new"
            for tool in self.order(["program", "wget"], r):
                if tool == "program":
                    self.run_program(same, app, "v1")
                    check_tree(v1, inst, "program, " + same)
                else:
                    self.run_wget(same, self.ports["v1"], wget_dest)
                    check_tree(v1, os.path.join(wget_dest, MODULE), "wget, " + same)
            newer = "update, 10 % of the files newer"
            self.set_server_port(app, self.ports["v2"])
            for tool in self.order(["program", "wget"], r):
                if tool == "program":
                    self.run_program(newer, app, "v2")
                    check_tree(v2, inst, "program, " + newer)
                else:
                    self.run_wget(newer, self.ports["v2"], wget_dest)
                    check_tree(v2, os.path.join(wget_dest, MODULE), "wget, " + newer)

    def big_rows(self):
        big = self.path("product", "big")
        inst_https = self.path("inst", "big-https")
        inst_ftp = self.path("inst", "big-ftp")
        out_curl = self.path("inst", "big-curl")
        app_https = self.program_app("big-https", "HTTP", self.ports["big"], BIG_MODULE,
                                     inst_https)
        app_ftp = self.program_app("big-ftp", "FTP", self.ports["big"], BIG_MODULE, inst_ftp)
        size = self.a.big_mib
        https_row = "one %d MiB file over HTTPS" % size
        ftp_row = "one %d MiB file over FTP" % size
        for r in range(self.a.rounds):
            log("round %d/%d: one large file" % (r + 1, self.a.rounds))
            for row, app, inst, url, server in (
                    (https_row, app_https, inst_https,
                     "https://localhost:%d/%s/%s" % (self.ports["big"], BIG_MODULE, BIG_NAME),
                     "big"),
                    (ftp_row, app_ftp, inst_ftp,
                     "ftp://127.0.0.1:%d/%s/%s" % (self.ftp_port, BIG_MODULE, BIG_NAME), "ftp")):
                for tool in self.order(["program", "curl"], r):
                    for d in (inst, out_curl):
                        if os.path.exists(d):
                            shutil.rmtree(d)
                    os.makedirs(inst)
                    os.makedirs(out_curl)
                    if tool == "program":
                        shutil.rmtree(os.path.join(app, "temp"))
                        os.makedirs(os.path.join(app, "temp"))
                        self.run_program(row, app, server)
                        check_tree(big, inst, "program, " + row)
                    else:
                        cmd = ["curl", "-s", "-S", "--fail", "-o",
                               os.path.join(out_curl, BIG_NAME), url]
                        if server != "ftp":
                            cmd[1:1] = ["--cacert", self.ca]
                        self.measured(row, "curl", server, cmd)
                        check_tree(big, out_curl, "curl, " + row)
            for d in (inst_https, inst_ftp, out_curl):
                shutil.rmtree(d, ignore_errors=True)

    def detect_row(self):
        n = self.a.entries
        log("change detection: %d entries" % n)
        prod = self.path("detect", "product")
        for i in range(n):
            rel = "k%03d/p%03d/plik%06d.txt" % (i % 97, (i // 97) % 61, i)
            path = os.path.join(prod, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"x")
            os.utime(path, (OLD_DATE, OLD_DATE))
        server = self.path("detect", "srv")
        self.publish_module(prod, server, DETECT_MODULE)
        inst = self.path("detect", "inst")
        run("cp", "-a", prod, inst)
        index = os.path.join(server, DETECT_MODULE, "index.kbx")
        paths = self.path("detect", "paths.txt")
        with open(paths, "w") as f:
            for folder, _, files in os.walk(inst):
                for name in sorted(files):
                    f.write(os.path.join(folder, name) + "\n")
        temp = self.path("detect", "temp")
        os.makedirs(temp)
        row = "change detection, nothing new"
        program = [self.detect, index, inst, temp]
        loop = [self.statloop, str(int(OLD_DATE) - 60), paths]
        # One unmeasured pass of each fills the caches for both.
        run(*program, stdout=subprocess.DEVNULL)
        run(*loop, stdout=subprocess.DEVNULL)
        for r in range(self.a.rounds * 2 + 1):
            for tool in self.order(["program", "stat loop"], r):
                m = self.measured(row, tool, "none", program if tool == "program" else loop)
                fields = dict(zip(m["stdout"].split()[::2], m["stdout"].split()[1::2]))
                if int(fields["entries"]) != n or int(fields["selected"]) != 0:
                    raise RuntimeError("%s: %s saw %s" % (row, tool, m["stdout"].strip()))
                if tool == "program":
                    m["bytes_per_entry"] = float(fields["bytes_per_entry"])

    # ---- the report -------------------------------------------------------------------------

    def report(self):
        lines = []
        lines.append("| work | peer | ratio median | min | max | program s (median) | "
                     "peer s (median) | target | verdict |")
        lines.append("|---|---|---|---|---|---|---|---|---|")
        details = []
        targets = {
            "first installation": [("wget -N", 1.0), ("curl", 1.1)],
            "update, nothing new": [("wget -N", 0.3)],
            "update, 10 % of the files newer": [("wget -N", 0.3)],
            "one %d MiB file over HTTPS" % self.a.big_mib: [("curl", 1.1)],
            "one %d MiB file over FTP" % self.a.big_mib: [("curl", 1.2)],
            "change detection, nothing new": [("stat loop", 1.5)],
        }
        verdicts = []
        for row, peers in targets.items():
            if row not in self.results:
                continue
            res = self.results[row]
            for peer, target in peers:
                key = "cpu" if peer == "stat loop" else "wall"
                ratios = [p[key] / q[key] for p, q in zip(res["program"], res[peer]) if q[key] > 0]
                med = statistics.median(ratios)
                ok = med <= target
                verdicts.append(ok)
                label = row + (" (CPU time)" if key == "cpu" else "")
                lines.append("| %s | %s | %.2f | %.2f | %.2f | %.3f | %.3f | ≤ %.1f | %s |" % (
                    label, peer, med, min(ratios), max(ratios),
                    statistics.median(m[key] for m in res["program"]),
                    statistics.median(m[key] for m in res[peer]), target,
                    "met" if ok else "MISSED"))
            for tool, ms in res.items():
                details.append("| %s | %s | %.3f | %.3f | %.1f | %.1f | %d | %d |" % (
                    row, tool, statistics.median(m["wall"] for m in ms),
                    statistics.median(m["cpu"] for m in ms),
                    max(m["rss_kib"] for m in ms) / 1024.0,
                    statistics.median(m["written"] for m in ms) / 1048576.0,
                    statistics.median(m["writes"] for m in ms),
                    statistics.median(m["requests"] for m in ms)))
        peak = max(self.program_rss) / 1024.0 if self.program_rss else 0.0
        ok = peak <= 64.0
        verdicts.append(ok)
        lines.append("| peak memory of a program run | — | %.1f MiB | | | | | ≤ 64 MiB | %s |" % (
            peak, "met" if ok else "MISSED"))
        detect = self.results.get("change detection, nothing new", {}).get("program")
        if detect:
            per_entry = statistics.median(m["bytes_per_entry"] for m in detect)
            ok = per_entry <= 150
            verdicts.append(ok)
            lines.append("| change detection, memory per entry | — | %.0f bytes | | | | | "
                         "≤ 150 bytes | %s |" % (per_entry, "met" if ok else "MISSED"))
        out = ["## Ratios (program / peer, per round; %d rounds, interleaved)" % self.a.rounds,
               ""] + lines + [
            "", "## Per run (medians; peak RSS is the largest of the rounds)", "",
            "| work | tool | wall s | CPU s | peak RSS MiB | written MiB | write calls | "
            "server requests |", "|---|---|---|---|---|---|---|---|"] + details
        text = "\n".join(out)
        print()
        print(text)
        with open(self.path("results.md"), "w") as f:
            f.write(text + "\n")
        with open(self.path("results.json"), "w") as f:
            json.dump(self.results, f, indent=1)
        return all(verdicts)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--bin", required=True)
    p.add_argument("--helpers", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--files", type=int, default=500)
    p.add_argument("--mib", type=int, default=50)
    p.add_argument("--big-mib", type=int, default=256)
    p.add_argument("--entries", type=int, default=50000)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--rows", default="tree,big,detect")
    p.add_argument("--wrap", default="",
                   help="a command put before every run of the program (strace, perf record)")
    a = p.parse_args()
    b = Bench(a)
    rows = a.rows.split(",")
    try:
        log("making the product: %d files, %d MiB; one file of %d MiB" % (a.files, a.mib,
                                                                          a.big_mib))
        b.make_product()
        b.make_tls()
        b.make_servers()
        b.start_nginx()
        b.start_ftp()
        log("nginx (TLS 1.2) on ports %s, vsftpd on %d" % (
            ", ".join(map(str, b.ports.values())), b.ftp_port))
        if "tree" in rows:
            b.tree_rows()
        if "big" in rows:
            b.big_rows()
        if "detect" in rows:
            b.detect_row()
        met = b.report()
    finally:
        b.stop()
    print("\nall targets met" if met else "\nsome targets missed (see MISSED above)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
