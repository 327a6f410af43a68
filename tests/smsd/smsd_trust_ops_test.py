"""pelkor-smsd as an operator meets it: what its log lines can carry, what it shows of a
database password, which settings it takes, how its run-on-receive command is kept in
bounds, and how tight its systemd unit is. Against phonesim and SQLite, with a small
fake PostgreSQL server where a password has to arrive."""
import os
import re
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import uuid

from smsd_harness import Daemon, Phone, PostgresCluster, SqliteDb, smsd, wait_for, why_no_postgres

HERE = os.path.dirname(os.path.abspath(__file__))
UNIT = os.path.join(HERE, "..", "..", "tools", "smsd", "pelkor-smsd.service")
SECRET = "s3cret-Pw"


def processes_with(marker):
    """Pids of the processes whose environment holds `marker` (this test's own)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker.encode() in f.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.db = SqliteDb(self.dir.name)
        self.phone = None
        self.daemons = []
        self.marker = "SMSD_TEST_MARKER=" + uuid.uuid4().hex

    def tearDown(self):
        for d in self.daemons:
            if d.process.poll() is None:
                d.kill()
        for pid in processes_with(self.marker):  # what a failed test left running
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.phone:
            self.phone.close()
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def db_init(self):
        # status only reads: inject makes the database and its schema, and the row goes.
        result = smsd("--database", self.db.url, "inject", "+4917000000", "schema")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.db.execute("DELETE FROM outbox")

    def conf(self, text):
        path = self.path(f"smsd-{time.monotonic_ns()}.conf")
        with open(path, "w") as f:
            f.write(text)
        return path

    def start(self, *extra, env=None):
        name, value = self.marker.split("=")
        daemon = Daemon(self.phone, self.db.url, *extra, log_dir=self.dir.name, env=dict(env or {}, **{name: value}))
        self.daemons.append(daemon)
        return daemon

    def assertRefused(self, result, *words):
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        for word in words:
            self.assertIn(word, result.stderr)


class LogLines(Case):
    """Fields from the phone and the database are escaped; each event stays one line."""

    def test_a_forged_sender_or_destination_cannot_start_a_line_of_its_own(self):
        self.phone = Phone({"sms": {"capacity": 10}})
        self.phone.store(1, {"sender": "X\n<0>FAKE\r", "text": "forged"})
        # The database gives any bytes: ESC, DEL, a C1 control (U+0085, NEL), a stray byte.
        self.db_init()
        with sqlite3.connect(self.db.path) as db:
            db.execute("INSERT INTO outbox (destination, text) VALUES (CAST(? AS TEXT), 'x')",
                       (b"+49\x1b[2J\x7f\xc2\x85\xff\n<0>FAKE2",))
        for journal in (False, True):
            daemon = self.start("--once", env={"JOURNAL_STREAM": "8:1"} if journal else None)
            self.assertIn(daemon.process.wait(timeout=60), (0, 1))
            daemon.log.close()
            with open(daemon.log_path, "rb") as f:
                log = f.read()
            lines = log.decode("utf-8").splitlines()
            self.assertTrue(lines)
            prefix = re.compile(r"^<[3467]>" if journal else
                                r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z pelkor-smsd: (error|warning|info|debug): ")
            self.assertEqual([line for line in lines if not prefix.match(line)], [], "a line the daemon did not start")
            for raw in (b"\r", b"\x1b", b"\x7f", b"\xc2\x85", b"\xff"):
                self.assertNotIn(raw, log)
            if not journal:
                self.assertIn(r"received from X\n<0>FAKE\r (location 1)", log.decode())
                self.assertIn(r"+49\e[2J\x7f\u0085\xff\n<0>FAKE2", log.decode())
                self.assertEqual(self.db.query("SELECT sender FROM inbox"), [{"sender": "X\n<0>FAKE\r"}])
                self.phone.store(1, {"sender": "X\n<0>FAKE\r", "text": "forged again"})
                self.db.execute("UPDATE outbox SET status = 'queued', not_before = NULL")



    def test_a_missing_port_is_named_once_with_its_reason_and_its_return_is_told(self):
        self.phone = Phone()
        port = self.path("phone-link")  # not there yet: the phone is plugged in later
        name, value = self.marker.split("=")
        log_path = self.path("missing-port.log")
        with open(log_path, "w") as log:
            process = subprocess.Popen([os.environ.get("SMSD", "pelkor-smsd"), "--port", port, "--database",
                                        self.db.url, "--poll-interval", "0.2"], stdout=log, stderr=subprocess.STDOUT,
                                       env=dict(os.environ, TMPDIR=self.dir.name, **{name: value}))
        try:
            def output():
                with open(log_path) as f:
                    return f.read()
            wait_for(lambda: "No such file or directory" in output(), 20, "the missing port's reason")
            time.sleep(1.5)  # several more tries
            self.assertEqual(output().count(f"cannot open {port}: No such file or directory"), 1, output())
            self.assertNotIn("code 22", output())
            self.assertNotIn("refused:", output())
            os.symlink(self.phone.device, port)
            wait_for(lambda: "phone is back" in output(), 30, "the phone's return")
            stamp = r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z "
            self.assertRegex(output().splitlines()[0], stamp)
            now = time.gmtime()
            self.assertIn(time.strftime("%Y-%m-%dT", now), output().splitlines()[0], "the UTC day")
            wait_for(lambda: self.db.query("SELECT id FROM phones"), 20, "a heartbeat")
        finally:
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=20), 0)

    def test_status_marks_a_phone_down_after_three_poll_intervals(self):
        self.db_init()
        fresh = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime())
        old = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(time.time() - 100))
        with sqlite3.connect(self.db.path) as db:
            db.execute("INSERT INTO phones (id, imei, model, signal, battery, last_seen) VALUES "
                       f"('fresh', '1', 'NHM-5', 4, 4, '{fresh}'), ('stale', '2', 'NHM-5', 4, 4, '{old}')")

        def states(*extra):
            result = smsd("--database", self.db.url, *extra, "status")
            self.assertEqual(result.returncode, 0, result.stderr)
            return {line.split()[0]: line.split()[5] for line in result.stdout.splitlines()[1:3]}

        # The default interval is 10 s: 100 s is past three of them.
        self.assertEqual(states(), {"fresh": "up", "stale": "down"})
        # The interval comes from the configuration (file or flag) that status reads.
        self.assertEqual(states("--poll-interval", "40"), {"fresh": "up", "stale": "up"})
        conf = self.conf("[daemon]\npoll_interval = 20\n")
        self.assertEqual(states("--config", conf), {"fresh": "up", "stale": "down"})


class FakePostgres:
    """Enough of PostgreSQL's protocol to ask for a clear-text password and keep it."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        self.passwords = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with conn:
                try:
                    self.answer(conn)
                except (OSError, struct.error):
                    pass

    def answer(self, conn):
        def read(n):
            data = b""
            while len(data) < n:
                chunk = conn.recv(n - len(data))
                if not chunk:
                    raise OSError("closed")
                data += chunk
            return data
        while True:  # SSL and GSS requests are declined; then the start-up message
            length, code = struct.unpack("!II", read(8))
            read(length - 8)
            if code in (80877103, 80877104):
                conn.sendall(b"N")
                continue
            break
        conn.sendall(b"R" + struct.pack("!II", 8, 3))  # clear-text password, please
        kind, length = struct.unpack("!cI", read(5))
        self.passwords.append(read(length - 4).rstrip(b"\0").decode())
        error = b"SFATAL\0C28P01\0Mpassword authentication failed\0\0"
        conn.sendall(b"E" + struct.pack("!I", len(error) + 4) + error)

    def close(self):
        self.server.close()


class Secrets(Case):
    """A database password shows as *** in every log line and error text."""

    def test_passwords_in_urls_are_hidden_in_errors_and_logs(self):
        # libpq's own error echoes the URL; a misspelt scheme is a bad configuration.
        for url, status, word in [(f"postgresql://smsd:{SECRET}@[::1", 1, "smsd:***@"),
                                  (f"postgressql://smsd:{SECRET}@db.example/sms", 2, "no known kind")]:
            result = smsd("--database", url, "status")
            self.assertEqual(result.returncode, status, result.stderr)
            self.assertNotIn(SECRET, result.stdout + result.stderr)
            self.assertIn(word, result.stderr)
        # The same in the configuration file, and in the start-up line of a daemon whose
        # database answers: the fake server refuses the password, after it was sent.
        server = FakePostgres()
        self.addCleanup(server.close)
        url = f"postgresql://smsd:{SECRET}@127.0.0.1:{server.port}/sms?sslmode=disable&gssencmode=disable"
        result = smsd("--config", self.conf(f"[database]\nurl = {url}\n"), "status")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(server.passwords, [SECRET])
        self.assertNotIn(SECRET, result.stderr)
        self.assertIn("password authentication failed", result.stderr)

    @unittest.skipIf(why_no_postgres(), why_no_postgres() or "")
    def test_the_start_up_line_shows_no_password(self):
        cluster = PostgresCluster()
        self.addCleanup(cluster.close)
        db = cluster.database()
        self.phone = Phone({"sms": {"capacity": 10}})
        # Trust authentication takes any password; the daemon logs its URL at start.
        for url in (db.url.replace("postgresql:///", f"postgresql://postgres:{SECRET}@/"),
                    db.url + f"&password={SECRET}"):
            daemon = Daemon(self.phone, url, "--once", log_dir=self.dir.name)
            self.assertEqual(daemon.process.wait(timeout=60), 0, daemon.output())
            daemon.log.close()
            self.assertIn("database postgresql://", daemon.output())
            self.assertIn("***", daemon.output())
            self.assertNotIn(SECRET, daemon.output())

    def test_password_file_gives_the_password_and_must_be_the_daemons_own(self):
        server = FakePostgres()
        self.addCleanup(server.close)
        url = f"postgresql://smsd@127.0.0.1:{server.port}/sms?sslmode=disable&gssencmode=disable&connect_timeout=5"
        secret_file = self.path("db-password")
        with open(secret_file, "w") as f:
            f.write(SECRET + "&;x\nsecond line\n")
        os.chmod(secret_file, 0o600)
        result = smsd("--config", self.conf(f"[database]\nurl = {url}\npassword_file = {secret_file}\n"), "status")
        self.assertEqual(result.returncode, 1, result.stderr)  # the fake server refuses it
        self.assertEqual(server.passwords, [SECRET + "&;x"])
        self.assertNotIn(SECRET, result.stderr)
        # --password-file, as a unit passes a credential; the trailing newline is not part of it.
        with open(secret_file, "w") as f:
            f.write("other\n")
        self.assertEqual(smsd("--database", url, "--password-file", secret_file, "status").returncode, 1)
        self.assertEqual(server.passwords[-1], "other")
        for mode in (0o640, 0o604):
            os.chmod(secret_file, mode)
            self.assertRefused(smsd("--database", url, "--password-file", secret_file, "status"),
                               f"mode {mode:04o}", "password_file")
        os.chmod(secret_file, 0o600)
        self.assertRefused(smsd("--database", url, "--password-file", self.dir.name, "status"),
                           "not a regular file")
        self.assertRefused(smsd("--database", url, "--password-file", self.path("missing"), "status"),
                           "No such file")
        with open(secret_file, "w") as f:
            f.write("\n")
        self.assertRefused(smsd("--database", url, "--password-file", secret_file, "status"), "empty")
        self.assertRefused(smsd("--database", self.db.url, "--password-file", secret_file, "status"), "postgresql")
        self.assertEqual(len(server.passwords), 2)


class Settings(Case):
    """Numbers finite and in range, file and flags alike; no key twice; nothing cut short."""

    def test_numbers_out_of_range_are_refused_naming_the_setting(self):
        cases = [("daemon", "poll_interval", "--poll-interval", ["nan", "inf", "-inf", "0", "1e12", "ten"]),
                 ("daemon", "hook_timeout", "--hook-timeout", ["1e12", "nan", "0", "2.5"]),
                 ("outbox", "retry_backoff", "--retry-backoff", ["600000", "-1", "inf"]),
                 ("outbox", "max_attempts", "--max-attempts", ["0", "1e12", "nan", "1.5"]),
                 ("phone", "centre", None, ["0", "nan", "1e12"])]
        self.db_init()
        for section, key, flag, values in cases:
            for value in values:
                with self.subTest(key=key, value=value):
                    conf = self.conf(f"[{section}]\n{key} = {value}\n")
                    self.assertRefused(smsd("--config", conf, "--database", self.db.url, "status"), key)
                    if flag:
                        self.assertRefused(smsd("--database", self.db.url, flag, value, "status"), key)
        # The limits themselves are taken.
        conf = self.conf("[daemon]\npoll_interval = 0.1\nhook_timeout = 3600\n"
                         "[outbox]\nretry_backoff = 3600\nmax_attempts = 1000\n")
        result = smsd("--config", conf, "--database", self.db.url, "status")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_file_that_would_be_read_otherwise_than_written_is_refused(self):
        self.db_init()
        base = f"[database]\nurl = {self.db.url}\n"
        for text, words in [("[daemon]\npoll_interval = 5\npoll_interval = 6\n", ["poll_interval", "twice"]),
                            ("[daemon]\npoll_interval = 5\n[daemon]\npoll_interval = 6\n", ["twice"]),
                            ("[daemon]\nrun_on_receive = logger got ; rm -rf /tmp/x\n", ["run_on_receive", " ;"]),
                            ("[daemon]\npoll_interval = 5 ; seconds\n", ["poll_interval"]),
                            ("[daemon]\nrun_on_receive = echo a\n  echo b\n", ["indented"]),
                            ("[daemon]\nrun_on_receive = echo " + "x" * 200 + "\n", ["longer than"])]:
            with self.subTest(text=text):
                self.assertRefused(smsd("--config", self.conf(base + text), "status"), *words)
        # A ';' with no space before it is part of the value, as written.
        result = smsd("--config", self.conf(base + "[daemon]\nrun_on_receive = true;true # x\n"), "status")
        self.assertEqual(result.returncode, 0, result.stderr)
        # A database URL of no known kind is a bad configuration, like a bad flag.
        self.assertRefused(smsd("--database", "mysql://h/db", "status"), "no known kind")
        self.assertRefused(smsd("--database", self.db.url, "--connection", "bluetooth", "status"))

    def test_the_retry_delay_stops_at_an_hour(self):
        self.phone = Phone({"sms": {"capacity": 10}})
        result = smsd("--database", self.db.url, "inject", "+4917000001", "later")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.db.execute("UPDATE outbox SET attempts = 40")
        self.phone.control("sms fail-next")
        daemon = self.start("--once", "--retry-backoff", "3600", "--max-attempts", "1000")
        daemon.process.wait(timeout=60)
        self.assertIn("retry in 3600 s", daemon.output())
        row = self.db.query("SELECT status, attempts, strftime('%s', not_before) - strftime('%s', 'now') AS wait "
                            "FROM outbox")[0]
        self.assertEqual((row["status"], row["attempts"]), ("queued", 41))
        self.assertTrue(3500 < row["wait"] <= 3600, row)


class Hooks(Case):
    """run_on_receive beside the loop, in its own process group, within its limit."""

    def hook_conf(self, timeout):
        return self.conf(f"[daemon]\nrun_on_receive = sleep 77 | cat\nhook_timeout = {timeout}\npoll_interval = 0.3\n")

    def test_a_hook_past_its_limit_is_ended_with_all_its_processes(self):
        self.phone = Phone({"sms": {"capacity": 10}})
        daemon = self.start("--config", self.hook_conf(2))
        self.phone.deliver("+4915100001", "slow hook")
        wait_for(self.hook_processes, 15, "the hook")
        wait_for(lambda: "took longer than 2 s" in daemon.output(), 15, "the hook's limit")
        time.sleep(0.5)
        self.assertEqual(self.hook_processes(), [])
        self.assertEqual(daemon.stop(), 0)

    def test_the_loop_goes_on_while_a_hook_runs_and_sigterm_ends_both(self):
        self.phone = Phone({"sms": {"capacity": 10}})
        daemon = self.start("--config", self.hook_conf(600))
        self.phone.deliver("+4915100002", "first")
        wait_for(self.hook_processes, 15, "the hook")
        # Receiving and sending go on meanwhile; the second row's hook waits its turn.
        self.phone.deliver("+4915100003", "second")
        result = smsd("--database", self.db.url, "inject", "+4917000002", "sent meanwhile")
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_for(lambda: len(self.db.query("SELECT id FROM inbox")) == 2, 15, "the second message in the inbox")
        wait_for(lambda: self.db.query("SELECT id FROM outbox WHERE status = 'sent'"), 15, "the outbox row sent")
        started = time.monotonic()
        self.assertEqual(daemon.stop(timeout=15), 0)
        self.assertLess(time.monotonic() - started, 6)
        time.sleep(0.3)
        self.assertEqual(self.hook_processes(), [])
        self.assertIn("the daemon stops", daemon.output())

    def hook_processes(self):
        """The hook's shell, sleep and cat: the processes with the test's marker that are not the daemon."""
        daemons = {d.process.pid for d in self.daemons}
        return [pid for pid in processes_with(self.marker) if pid not in daemons]


SYSTEMD_ANALYZE = shutil.which("systemd-analyze")


@unittest.skipIf(SYSTEMD_ANALYZE is None, "systemd-analyze is not installed")
class Unit(unittest.TestCase):
    """The unit as systemd would judge it, and what it must still allow."""

    def test_exposure_is_two_or_less_and_the_daemon_keeps_what_it_needs(self):
        result = subprocess.run([SYSTEMD_ANALYZE, "security", "--offline=yes", "--no-pager", UNIT],
                                capture_output=True, text=True, timeout=120)
        found = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", result.stdout + result.stderr)
        self.assertIsNotNone(found, result.stdout + result.stderr)
        self.assertLessEqual(float(found.group(1)), 2.0, result.stdout)
        with open(UNIT) as f:
            settings = {}
            for line in f:
                if "=" in line and not line.startswith("#"):
                    key, value = line.rstrip("\n").split("=", 1)
                    settings.setdefault(key, []).append(value)
        self.assertEqual(settings["DevicePolicy"], ["closed"])
        for device in ("char-ttyUSB rw", "char-ttyS rw"):
            self.assertIn(device, settings["DeviceAllow"])
        self.assertEqual(set(settings["RestrictAddressFamilies"][0].split()), {"AF_UNIX", "AF_INET", "AF_INET6"})
        self.assertNotIn("PrivateNetwork", settings)
        self.assertNotIn("PrivateDevices", settings)  # it would hide the serial ports
        # A stop ends the hook within its grace; the default hook_timeout (30 s) is under it too.
        self.assertGreater(int(settings["TimeoutStopSec"][0]), 30)


if __name__ == "__main__":
    unittest.main()
