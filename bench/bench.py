#!/usr/bin/python3
"""The benchmark behind bench/run: the program against wget -N, curl and a plain C stat loop,
on loopback and over a wide-area link made by bench/relay.c.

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
WAN_MODULE = "lacze"
WAN_NAME = "lacze.bin"
# The relay listens here, on the ports the servers use on 127.0.0.1.
WAN_HOST = "127.0.0.2"
CHECK_SMALL = 1024
CHECK_LARGE_MIB = 64


def log(text):
    print(text, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_range(count):
    """count consecutive ports below the ephemeral range that both 127.0.0.1 and the relay's
    address can take: vsftpd's passive ports, relayed one to one."""
    rng = random.Random()
    for _ in range(200):
        base = rng.randrange(20000, 30000 - count)
        socks = []
        try:
            for port in range(base, base + count):
                for host in ("127.0.0.1", WAN_HOST):
                    s = socket.socket()
                    socks.append(s)
                    s.bind((host, port))
            return base, base + count - 1
        except OSError:
            pass
        finally:
            for s in socks:
                s.close()
    raise RuntimeError("no %d free ports in a row" % count)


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


class Relay:
    """bench/relay.c between the clients (on WAN_HOST) and the servers (on 127.0.0.1), on every
    port of the servers: a link with a one-way delay and, if given, a rate cap."""

    def __init__(self, bench, delay_ms, rate_mbit, cut_after=0):
        self.stats = bench.path("relay.stats")
        if os.path.exists(self.stats):
            os.remove(self.stats)
        # The line costs the machine nothing on a real network: the relay goes before the
        # measured processes when the machine is busy.
        cmd = ["nice", "-n", "-10", bench.relay, "--listen", WAN_HOST, "--target", "127.0.0.1",
               "--ports", bench.relay_ports(), "--delay-ms", str(delay_ms),
               "--rate-mbit", str(rate_mbit or 0), "--stats", self.stats]
        if cut_after:
            cmd += ["--cut-after", str(cut_after)]
        with open(bench.path("relay.err"), "a") as err:
            self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err)
        # The relay writes its counters once it listens.
        self.wait_stats("start")

    def wait_stats(self, what):
        end = time.time() + 10
        while not os.path.exists(self.stats):
            if self.proc.poll() is not None:
                raise RuntimeError("the relay ended (%s): see relay.err" % what)
            if time.time() > end:
                raise RuntimeError("the relay wrote no counters (%s)" % what)
            time.sleep(0.002)

    def counters(self):
        os.remove(self.stats)
        self.proc.send_signal(signal.SIGUSR1)
        self.wait_stats("counters")
        with open(self.stats) as f:
            words = f.read().split()
        c = {k: int(v) for k, v in zip(words[::2], words[1::2])}
        with open("/proc/%d/schedstat" % self.proc.pid) as f:
            c["cpu"] = int(f.read().split()[0]) / 1e9  # ns on a CPU
        return c

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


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
        self.relay = os.path.join(self.helpers, "relay")
        self.results = {}  # row -> tool -> list of measurement dicts
        self.procs = []
        self.program_rss = []
        self.report_hosts = {}  # the program's folder -> the host its report goes to
        self.rows = args.rows.split(",")
        self.wan = any(r.startswith("wan") for r in self.rows)
        delay, _, rate = args.wan.partition(",")
        self.delay_ms = float(delay)
        self.rate_mbit = float(rate) if rate else 0.0  # 0: uncapped
        # The large file's row and the rate check need a cap: 100 Mbit/s unless one is given.
        self.big_rate_mbit = self.rate_mbit or 100.0
        self.checks = []
        self.ftp_ports = {}
        self.ftp_logs = {}
        self.pasv_ranges = []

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
        if self.wan:
            wan = self.path("product", "wan", WAN_NAME)
            write_random(wan, a.wan_mib << 20, rng)
            os.utime(wan, (OLD_DATE, OLD_DATE))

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
        if self.wan:
            wan = self.path("srv", "wan")
            self.publish_module(self.path("product", "wan"), wan, WAN_MODULE)
            self.finish_server(wan, WAN_MODULE)
            # Files for checking the relay itself, beside the module.
            rng = random.Random(7)
            write_random(os.path.join(wan, "check", "small.bin"), CHECK_SMALL, rng)
            write_random(os.path.join(wan, "check", "large.bin"), CHECK_LARGE_MIB << 20, rng)

    def make_tls(self):
        tls = self.path("tls")
        os.makedirs(tls)
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        quiet = dict(cwd=tls, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run("openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Vantorell Bench CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", **quiet)
        with open(os.path.join(tls, "server.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:%s\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n" % WAN_HOST)
        run("openssl", "req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj",
            "/CN=localhost", **quiet)
        run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext",
            **quiet)
        self.ca = os.path.join(tls, "ca.pem")

    def start_nginx(self):
        nginx = self.path("nginx")
        os.makedirs(nginx)
        self.ports = {name: free_port() for name in ("v1", "v2", "big") + (
            ("wan",) if self.wan else ())}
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

    def start_ftp(self, name="ftp", root="big"):
        """A vsftpd serving srv/ROOT; the server's name in the counts is NAME."""
        ftp = self.path("vsftpd" if name == "ftp" else "vsftpd-" + root)
        os.makedirs(os.path.join(ftp, "empty"))
        port = free_port()
        pasv = free_range(20)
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
""" % (port, self.path("srv", root), ftp, pasv[0], pasv[1], ftp)
        with open(os.path.join(ftp, "vsftpd.conf"), "w") as f:
            f.write(conf)
        self.procs.append(subprocess.Popen(["vsftpd", os.path.join(ftp, "vsftpd.conf")],
                                           stdout=subprocess.DEVNULL,
                                           stderr=open(os.path.join(ftp, "stderr"), "w")))
        wait_port(port)
        self.ftp_ports[name] = port
        self.pasv_ranges.append(pasv)
        self.ftp_logs[name] = os.path.join(ftp, "vsftpd.log")
        if name == "ftp":
            self.ftp_port = port

    def relay_ports(self):
        ports = [str(p) for p in list(self.ports.values()) + list(self.ftp_ports.values())]
        return ",".join(ports + ["%d-%d" % r for r in self.pasv_ranges])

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
        if server.startswith("ftp"):
            path, pattern = self.ftp_logs[server], "FTP command:"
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

    def measured(self, row, tool, server, cmd, env=None, program=False, relay=None,
                 may_fail=False):
        out = self.path("measure.out")
        if os.path.exists(out):
            os.remove(out)
        before, _ = self.request_count(server)
        link_before = relay.counters() if relay else None
        # The program ends every other running copy of itself by name: each run gets a PID
        # namespace of its own, and so does every peer, to cost the same.
        proc = subprocess.run(["unshare", "-pf", "--mount-proc", self.measure, out] + cmd,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if proc.returncode != 0 and not may_fail:
            raise RuntimeError("%s / %s failed (exit %d): %s\n%s" % (
                row, tool, proc.returncode, " ".join(cmd[:3]), proc.stderr.decode()[-2000:]))
        with open(out) as f:
            wall, user, sys_, rss, wchar, syscw, code = f.read().split()
        after, _ = self.request_count(server)
        m = {"wall": float(wall), "cpu": float(user) + float(sys_), "rss_kib": int(rss),
             "written": int(wchar), "writes": int(syscw), "requests": after - before,
             "stdout": proc.stdout.decode(errors="replace"), "exit": int(code)}
        if relay:
            link = relay.counters()
            m.update({k: link[k] - link_before[k] for k in ("up", "down", "connections")})
            m["relay_cpu"] = link["cpu"] - link_before["cpu"]
            m["cut"] = link["cut"]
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
                   VANTORELL_REPORT_HOST=self.report_hosts[app],
                   XDG_CONFIG_HOME=os.path.join(app, "config"))
        return env

    def program_app(self, name, protocol, server_port, module, install, host="localhost",
                    ftp="ftp"):
        """The updater's folder for one kind of run: the program, its settings, its registry.
        host: the servers' address, WAN_HOST for a run over the relay."""
        app = self.path("app", name)
        if os.path.exists(app):
            shutil.rmtree(app)
        for sub in ("temp", "config"):
            os.makedirs(os.path.join(app, sub))
        shutil.copy2(self.program, os.path.join(app, "Vantorell.exe"))
        lines = ["[Main]", "IniVer=2", "UpdateServer=3", "UpdateProtocol=" + protocol,
                 "UpdateLogProtocol=HTTP", "UpdateServerHTTP=%s:%d" % (host, server_port),
                 "UpdateServerFTP=%s:%d" % ("127.0.0.1" if host == "localhost" else host,
                                            self.ftp_ports[ftp]), "UpdateServerPassive=1",
                 "[Proxy]", "UseServer=0", "[0]", "ID=" + module,
                 "ProgramDirectory=" + install, "Actualization=1"]
        with open(os.path.join(app, "Vantorell.ini"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp1250"))
        with open(os.path.join(app, "registry.ini"), "w") as f:
            f.write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVANTA\\PXN]\nUserID=1234/56\n")
        self.report_hosts[app] = "%s:%d" % (host, self.ports["v1"])
        return app

    def set_server_port(self, app, port):
        ini = os.path.join(app, "Vantorell.ini")
        with open(ini, "rb") as f:
            text = f.read().decode("cp1250")
        text = re.sub(r"UpdateServerHTTP=([^:\r\n]+):\d+", r"UpdateServerHTTP=\g<1>:%d" % port,
                      text)
        with open(ini, "wb") as f:
            f.write(text.encode("cp1250"))

    def run_program(self, row, app, server, relay=None, may_fail=False):
        return self.measured(row, "program", server,
                             ["timeout", "1800"] + shlex.split(self.a.wrap) +
                             [os.path.join(app, "Vantorell.exe"), "task"],
                             env=self.program_env(app), program=True, relay=relay,
                             may_fail=may_fail)

    # ---- the peers --------------------------------------------------------------------------

    def url_list(self, port, host="localhost"):
        path = self.path("urls-%s-%d.txt" % (host, port))
        with open(path, "w") as f:
            for rel in self.files:
                f.write("https://%s:%d/%s/%s\n" % (host, port, MODULE, rel))
        return path

    def curl_config(self, port, dest, host="localhost"):
        path = self.path("curl-%s-%d.conf" % (host, port))
        with open(path, "w") as f:
            for rel in self.files:
                f.write('url = "https://%s:%d/%s/%s"\noutput = "%s/%s/%s"\n' % (
                    host, port, MODULE, rel, dest, MODULE, rel))
        return path

    def run_wget(self, row, port, dest, host="localhost", relay=None):
        # -x -nH keeps the server's folders below dest: dest/lumidor/<file>.
        return self.measured(row, "wget -N", "v1" if port == self.ports["v1"] else "v2",
                             ["wget", "-q", "-N", "-x", "-nH", "-P", dest,
                              "--ca-certificate=" + self.ca, "-i", self.url_list(port, host)],
                             relay=relay)

    def run_curl_tree(self, row, port, dest, host="localhost", relay=None, parallel=False):
        # -Z: curl's own parallel transfers, up to 8 at once, over the same list.
        return self.measured(row, "curl -Z" if parallel else "curl", "v1",
                             ["curl", "-s", "-S", "--fail", "-R", "--create-dirs", "--cacert",
                              self.ca] + (["-Z", "--parallel-max", "8"] if parallel else []) +
                             ["-K", self.curl_config(port, dest, host)], relay=relay)

    # ---- the rows ---------------------------------------------------------------------------

    def order(self, tools, round_):
        k = round_ % len(tools)
        return tools[k:] + tools[:k]

    def tree_rows(self, relay=None):
        """First installation, nothing new, 10 % newer; on loopback, or over the relay (rows
        named "link, ...", with curl -Z as a further peer of the first installation)."""
        host = WAN_HOST if relay else "localhost"
        prefix = "link, " if relay else ""
        where = "wan-" if relay else ""
        inst = self.path("inst", where + "program")
        wget_dest = self.path("inst", where + "wget")
        curl_dest = self.path("inst", where + "curl")
        curlz_dest = self.path("inst", where + "curl-Z")
        app = self.program_app(where + "tree", "HTTP", self.ports["v1"], MODULE, inst, host)
        v1, v2 = self.path("product", "v1"), self.path("product", "v2")
        peers = ["program", "wget", "curl"] + (["curl -Z"] if relay else [])
        for r in range(self.a.rounds):
            log("round %d/%d: the product tree%s" % (r + 1, self.a.rounds,
                                                     " over the link" if relay else ""))
            for d in (inst, wget_dest, curl_dest, curlz_dest):
                if os.path.exists(d):
                    shutil.rmtree(d)
            os.makedirs(inst)
            shutil.rmtree(os.path.join(app, "temp"))
            os.makedirs(os.path.join(app, "temp"))
            self.set_server_port(app, self.ports["v1"])
            first = prefix + "first installation"
            for tool in self.order(peers, r):
                if tool == "program":
                    self.run_program(first, app, "v1", relay)
                    check_tree(v1, inst, "program, " + first)
                elif tool == "wget":
                    self.run_wget(first, self.ports["v1"], wget_dest, host, relay)
                    check_tree(v1, os.path.join(wget_dest, MODULE), "wget, " + first)
                else:
                    dest = curlz_dest if tool == "curl -Z" else curl_dest
                    self.run_curl_tree(first, self.ports["v1"], dest, host, relay,
                                       parallel=tool == "curl -Z")
                    check_tree(v1, os.path.join(dest, MODULE), tool + ", " + first)
            same = prefix + "update, nothing new"
            for tool in self.order(["program", "wget"], r):
                if tool == "program":
                    self.run_program(same, app, "v1", relay)
                    check_tree(v1, inst, "program, " + same)
                else:
                    self.run_wget(same, self.ports["v1"], wget_dest, host, relay)
                    check_tree(v1, os.path.join(wget_dest, MODULE), "wget, " + same)
            newer = prefix + "update, 10 % of the files newer"
            self.set_server_port(app, self.ports["v2"])
            for tool in self.order(["program", "wget"], r):
                if tool == "program":
                    self.run_program(newer, app, "v2", relay)
                    check_tree(v2, inst, "program, " + newer)
                else:
                    self.run_wget(newer, self.ports["v2"], wget_dest, host, relay)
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

    # ---- over the link ----------------------------------------------------------------------

    def link(self, rate_mbit, cut_after=0):
        return Relay(self, self.delay_ms, rate_mbit, cut_after)

    def wan_tree_rows(self):
        with self.link(self.rate_mbit) as relay:
            self.tree_rows(relay)

    def wan_big_row_names(self):
        what = "one %d MiB file over %%s at %g Mbit/s" % (self.a.wan_mib, self.big_rate_mbit)
        return "link, " + what % "HTTPS", "link, " + what % "FTP"

    def wan_big_rows(self):
        """One file at the capped rate, over HTTPS and over FTP; the program and curl."""
        wan = self.path("product", "wan")
        inst = self.path("inst", "wan-big")
        out_curl = self.path("inst", "wan-big-curl")
        https_row, ftp_row = self.wan_big_row_names()
        apps = {
            https_row: self.program_app("wan-big-https", "HTTP", self.ports["wan"], WAN_MODULE,
                                        inst, WAN_HOST, "ftp-wan"),
            ftp_row: self.program_app("wan-big-ftp", "FTP", self.ports["wan"], WAN_MODULE, inst,
                                      WAN_HOST, "ftp-wan")}
        urls = {https_row: "https://%s:%d/%s/%s" % (WAN_HOST, self.ports["wan"], WAN_MODULE,
                                                    WAN_NAME),
                ftp_row: "ftp://%s:%d/%s/%s" % (WAN_HOST, self.ftp_ports["ftp-wan"], WAN_MODULE,
                                                WAN_NAME)}
        with self.link(self.big_rate_mbit) as relay:
            for r in range(self.a.rounds):
                log("round %d/%d: one file at %g Mbit/s over the link" % (
                    r + 1, self.a.rounds, self.big_rate_mbit))
                for row in (https_row, ftp_row):
                    server = "ftp-wan" if row == ftp_row else "wan"
                    for tool in self.order(["program", "curl"], r):
                        for d in (inst, out_curl):
                            if os.path.exists(d):
                                shutil.rmtree(d)
                            os.makedirs(d)
                        if tool == "program":
                            app = apps[row]
                            shutil.rmtree(os.path.join(app, "temp"))
                            os.makedirs(os.path.join(app, "temp"))
                            self.run_program(row, app, server, relay)
                            check_tree(wan, inst, "program, " + row)
                        else:
                            cmd = ["curl", "-s", "-S", "--fail", "-o",
                                   os.path.join(out_curl, WAN_NAME), urls[row]]
                            if row == https_row:
                                cmd[1:1] = ["--cacert", self.ca]
                            self.measured(row, "curl", server, cmd, relay=relay)
                            check_tree(wan, out_curl, "curl, " + row)
        for d in (inst, out_curl):
            shutil.rmtree(d, ignore_errors=True)

    def wan_resume_row_name(self):
        return "link, resume after a break at 90 %% of %d MiB" % self.a.big_mib

    def wan_resume_row(self):
        """The relay breaks the program's download of the large file at 90 % (and the link stays
        down for that run); the next run, over a whole link, is measured by the bytes that
        come down, against the file's size."""
        big = self.path("product", "big")
        size = self.a.big_mib << 20
        inst = self.path("inst", "wan-resume")
        app = self.program_app("wan-resume", "HTTP", self.ports["big"], BIG_MODULE, inst,
                               WAN_HOST)
        row = self.wan_resume_row_name()
        for r in range(self.a.rounds):
            log("round %d/%d: a break at 90 %% of the large file, then the next run" % (
                r + 1, self.a.rounds))
            if os.path.exists(inst):
                shutil.rmtree(inst)
            os.makedirs(inst)
            shutil.rmtree(os.path.join(app, "temp"))
            os.makedirs(os.path.join(app, "temp"))
            with self.link(self.rate_mbit, cut_after=size * 9 // 10) as relay:
                broken = self.run_program(row + ": the broken run", app, "big", relay,
                                          may_fail=True)
            if not broken["cut"]:
                raise RuntimeError("%s: the relay never broke the download (%d bytes came "
                                   "down)" % (row, broken["down"]))
            with self.link(self.rate_mbit) as relay:
                m = self.run_program(row, app, "big", relay)
            check_tree(big, inst, "program, " + row)
            m["fraction"] = m["down"] / size

    def wan_check(self):
        """The relay itself: the round trips of one small file, the rate of a large one."""
        rtt = 2 * self.delay_ms / 1000
        log("checking the relay: %g ms each way" % self.delay_ms)
        https = "https://%%s:%d/check/%%s" % self.ports["wan"]
        ftp = "ftp://%%s:%d/check/%%s" % self.ftp_ports["ftp-wan"]

        def curl(urls, rounds=7):
            """The least over rounds of one curl fetching urls, by curl's own clock (s, from the
            start of the first transfer, which leaves out the process's own start): when its
            first TLS session was set up and when the last transfer ended. The least: a busy
            machine only ever adds to a round trip."""
            times = []
            for _ in range(rounds):
                cmd = ["curl", "-s", "-S", "--fail", "--cacert", self.ca, "-w",
                       "%{time_appconnect} %{time_total}\n"]
                for u in urls:
                    cmd += ["-o", "/dev/null", u]
                out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout.decode()
                lines = [line.split() for line in out.splitlines()]
                # One after the other: each transfer's time starts where the last ended.
                times.append((float(lines[0][0]), sum(float(w[1]) for w in lines)))
            return min(t[0] for t in times), min(t[1] for t in times)

        def add(what, expected, measured, ok):
            self.checks.append({"check": what, "expected": expected, "measured": measured,
                                "ok": ok})

        with self.link(0) as relay:
            for label, urls, want in (
                    ("one small file over HTTPS (TCP, TLS 1.2 and the request)",
                     [https % ("%s", "small.bin")], 4),
                    ("two small files over one HTTPS connection", [https % ("%s", "small.bin")] * 2,
                     5)):
                _, local = curl([u % "127.0.0.1" for u in urls])
                before = relay.counters()
                hello, total = curl([u % WAN_HOST for u in urls])
                conns = (relay.counters()["connections"] - before["connections"]) / 7
                trips = (total - local) / rtt
                add(label, "%d round trips" % want,
                    "%.0f ms = %.2f round trips beyond loopback's %.1f ms (TLS set up after "
                    "%.2f); %g connection(s)" % (total * 1000, trips, local * 1000, hello / rtt,
                                                 conns),
                    abs(trips - want) <= 0.5)
            _, local = curl([ftp % ("127.0.0.1", "small.bin")])
            _, total = curl([ftp % (WAN_HOST, "small.bin")])
            add("one small file over FTP (curl: passive, EPSV)", "one round trip per command",
                "%.0f ms = %.2f round trips beyond loopback's %.1f ms" % (
                    total * 1000, (total - local) / rtt, local * 1000), total > local + 4 * rtt)
            size = CHECK_LARGE_MIB << 20
            before = relay.counters()
            _, total = curl([https % (WAN_HOST, "large.bin")], 1)
            cpu = relay.counters()["cpu"] - before["cpu"]
            add("%d MiB over HTTPS, no rate cap" % CHECK_LARGE_MIB, "what the machine gives",
                "%.2f s = %.0f Mbit/s; relay CPU %.2f s" % (total, size * 8 / total / 1e6, cpu),
                True)
        rate = self.big_rate_mbit
        with self.link(rate) as relay:
            expected = size * 8 / (rate * 1e6)
            for proto, url in (("HTTPS", https), ("FTP", ftp)):
                before = relay.counters()
                _, total = curl([url % (WAN_HOST, "large.bin")], 1)
                after = relay.counters()
                add("%d MiB over %s at %g Mbit/s" % (CHECK_LARGE_MIB, proto, rate),
                    "%.2f s (size ÷ rate) and a few round trips" % expected,
                    "%.2f s = %.1f Mbit/s of file, %.1f Mbit/s on the wire; relay CPU %.2f s, "
                    "at most %d KiB held" % (
                        total, size * 8 / total / 1e6,
                        (after["down"] - before["down"]) * 8 / total / 1e6,
                        after["cpu"] - before["cpu"], after["peak_held"] >> 10),
                    expected <= total <= expected * 1.02 + 20 * rtt)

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
        out = []
        if any(r in ("tree", "big", "detect") for r in self.rows):
            out = ["## Ratios (program / peer, per round; %d rounds, interleaved)" % (
                self.a.rounds), ""] + lines + [
                "", "## Per run (medians; peak RSS is the largest of the rounds)", "",
                "| work | tool | wall s | CPU s | peak RSS MiB | written MiB | write calls | "
                "server requests |", "|---|---|---|---|---|---|---|---|"] + details
        else:
            out = ["## Memory", ""] + lines[:2] + lines[-1:]
        if self.wan:
            wan_lines, wan_verdicts = self.wan_report()
            out += [""] + wan_lines
            verdicts += wan_verdicts
        text = "\n".join(out)
        print()
        print(text)
        with open(self.path("results.md"), "w") as f:
            f.write(text + "\n")
        with open(self.path("results.json"), "w") as f:
            json.dump({"rows": self.results, "relay checks": self.checks}, f, indent=1)
        return all(verdicts)

    def wan_report(self):
        rtt = 2 * self.delay_ms / 1000
        https_row, ftp_row = self.wan_big_row_names()
        resume = self.wan_resume_row_name()
        rate = ("%g Mbit/s" % self.rate_mbit) if self.rate_mbit else "no rate cap"
        out = ["## Over the link: the relay holds every chunk %g ms each way (%g ms round trip); "
               "%s, the large file's rows and the rate check %g Mbit/s" % (
                   self.delay_ms, rtt * 1000, rate, self.big_rate_mbit), ""]
        if self.checks:
            out += ["### The relay itself (curl, loopback against the link)", "",
                    "| check | expected | measured | as expected |", "|---|---|---|---|"]
            for c in self.checks:
                out.append("| %s | %s | %s | %s |" % (c["check"], c["expected"], c["measured"],
                                                      "yes" if c["ok"] else "NO"))
            out.append("")

        cap_time = (self.a.wan_mib << 20) * 8 / (self.big_rate_mbit * 1e6)

        # row -> [(label, tool, figure per measurement or None for a peer ratio, target)]
        peer_rows = {
            "link, first installation": [
                ("÷ curl -Z --parallel-max 8", "curl -Z", None, 1.0),
                ("÷ wget -N", "wget -N", None, 0.2), ("÷ curl -K", "curl", None, None)],
            "link, update, nothing new": [
                ("run time ÷ round trip", "program", lambda m: m["wall"] / rtt, 8),
                ("÷ wget -N", "wget -N", None, None)],
            "link, update, 10 % of the files newer": [("÷ wget -N", "wget -N", None, 0.03)]}
        capped = [("time ÷ (size ÷ rate)", "program", lambda m: m["wall"] / cap_time, 1.05),
                  ("curl's time ÷ (size ÷ rate)", "curl", lambda m: m["wall"] / cap_time, None)]
        measures = list(peer_rows.items()) + [(https_row, capped), (ftp_row, capped), (
            resume, [("bytes down ÷ file size", "program", lambda m: m["fraction"], 0.15)])]
        out += ["### Rows (per round; %d rounds, interleaved)" % self.a.rounds, "",
                "| work | figure | median | min | max | program s (median) | other s (median) | "
                "target | verdict |", "|---|---|---|---|---|---|---|---|---|"]
        verdicts = []
        details = []
        for row, figures in measures:
            res = self.results.get(row)
            if not res:
                continue
            for label, tool, figure, target in figures:
                if figure is None:
                    values = [p["wall"] / q["wall"] for p, q in zip(res["program"], res[tool])]
                    other = statistics.median(m["wall"] for m in res[tool])
                else:
                    values = [figure(m) for m in res[tool]]
                    other = statistics.median(m["wall"] for m in res[tool]) if (
                        tool != "program") else None
                med = statistics.median(values)
                if target is None:
                    verdict, shown = "—", "—"
                else:
                    ok = med <= target
                    verdicts.append(ok)
                    shown = "≤ %g %%" % (target * 100) if row == resume else "≤ %g" % target
                    verdict = "met" if ok else "not met" if row == resume else "MISSED"
                out.append("| %s | %s | %s | %s | %s | %.3f | %s | %s | %s |" % (
                    row, label, *("%.1f %%" % (v * 100) if row == resume else "%.2f" % v
                                  for v in (med, min(values), max(values))),
                    statistics.median(m["wall"] for m in res["program"]),
                    "%.3f" % other if other is not None else "", shown, verdict))
        for row, res in self.results.items():
            if not row.startswith("link, "):
                continue
            for tool, ms in res.items():
                details.append("| %s | %s | %.3f | %.3f | %.3f | %d | %.1f | %.2f | %d | %s |" % (
                    row, tool, statistics.median(m["wall"] for m in ms),
                    statistics.median(m["cpu"] for m in ms),
                    statistics.median(m["relay_cpu"] for m in ms),
                    statistics.median(m["connections"] for m in ms),
                    statistics.median(m["down"] for m in ms) / 1048576.0,
                    statistics.median(m["up"] for m in ms) / 1048576.0,
                    statistics.median(m["requests"] for m in ms),
                    ",".join(sorted({str(m["exit"]) for m in ms}))))
        out += ["", "### Per run over the link (medians)", "",
                "| work | tool | wall s | CPU s | relay CPU s | connections | MiB down | MiB up | "
                "server requests | exit codes |", "|---|---|---|---|---|---|---|---|---|---|"] + details
        return out, verdicts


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
    p.add_argument("--wan-mib", type=int, default=256)
    p.add_argument("--rows", help="tree, big, detect (loopback; the default without --wan), "
                   "wan-check, wan-tree, wan-big, wan-resume (over the relay; the default "
                   "with --wan)")
    p.add_argument("--wan", help="DELAY_MS[,RATE_MBIT]: the relay's one-way delay and rate "
                   "cap (default 10, no cap; the large file's rows then at 100 Mbit/s)")
    p.add_argument("--wrap", default="",
                   help="a command put before every run of the program (strace, perf record)")
    a = p.parse_args()
    if a.rows is None:
        a.rows = "wan-check,wan-tree,wan-big,wan-resume" if a.wan else "tree,big,detect"
    a.wan = a.wan or "10"
    known = {"tree", "big", "detect", "wan-check", "wan-tree", "wan-big", "wan-resume"}
    if set(a.rows.split(",")) - known:
        p.error("unknown rows: %s" % ", ".join(sorted(set(a.rows.split(",")) - known)))
    if not re.fullmatch(r"[0-9.]+(,[0-9.]+)?", a.wan):
        p.error("--wan takes DELAY_MS[,RATE_MBIT], e.g. 10 or 10,100")
    b = Bench(a)
    rows = b.rows
    try:
        log("making the product: %d files, %d MiB; one file of %d MiB" % (a.files, a.mib,
                                                                          a.big_mib))
        b.make_product()
        b.make_tls()
        b.make_servers()
        b.start_nginx()
        b.start_ftp()
        if b.wan:
            b.start_ftp("ftp-wan", "wan")
        log("nginx (TLS 1.2) on ports %s, vsftpd on %s" % (
            ", ".join(map(str, b.ports.values())), ", ".join(map(str, b.ftp_ports.values()))))
        if b.wan:
            log("the link: a relay on %s holding every chunk %g ms each way; %s; the large "
                "file's rows at %g Mbit/s" % (
                    WAN_HOST, b.delay_ms,
                    "%g Mbit/s" % b.rate_mbit if b.rate_mbit else "no rate cap",
                    b.big_rate_mbit))
        if "tree" in rows:
            b.tree_rows()
        if "big" in rows:
            b.big_rows()
        if "detect" in rows:
            b.detect_row()
        if "wan-check" in rows:
            b.wan_check()
        if "wan-tree" in rows:
            b.wan_tree_rows()
        if "wan-big" in rows:
            b.wan_big_rows()
        if "wan-resume" in rows:
            b.wan_resume_row()
        met = b.report()
    finally:
        b.stop()
    print("\nall targets met" if met else "\nsome targets missed (see MISSED and not met above)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
