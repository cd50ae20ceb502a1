"""MQTT brokers and clients of a test's own, on loopback only: a mosquitto with a temporary
configuration on a free port (TLS and passwords when asked), certificates made with
openssl, and mosquitto_sub as a subscriber that keeps every message whole.

Every wait is bounded; everything started is stopped by its owner.
"""

import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import threading

import forkline_harness as harness
from network_peers import LOOPBACK, free_port

# Debian puts the broker in /usr/sbin, which a plain user's PATH does not hold.
SYSTEM_FOLDERS = ("/usr/sbin", "/sbin", "/usr/bin", "/bin")


def find_program(name):
    found = shutil.which(name)
    if found:
        return found
    for folder in SYSTEM_FOLDERS:
        candidate = os.path.join(folder, name)
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def missing_programs():
    """Why the MQTT tests cannot run here, or None."""
    missing = [name for name in ("mosquitto", "mosquitto_sub", "mosquitto_passwd", "openssl")
               if find_program(name) is None]
    return f"not installed: {', '.join(missing)}" if missing else None


class Certificates:
    """A CA of the test's own and a broker certificate it signed for `names` (DNS names and
    IP addresses), and a second CA that signed nothing the broker shows."""

    def __init__(self, folder, names=("127.0.0.1", "localhost")):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.ca = self.folder / "ca.crt"
        self.other_ca = self.folder / "other-ca.crt"
        self.certificate = self.folder / "broker.crt"
        self.key = self.folder / "broker.key"
        self._make_ca("ca", "Forkline Test CA")
        self._make_ca("other-ca", "Some Other CA")
        alternative = ",".join(("IP:" if name[0].isdigit() else "DNS:") + name for name in names)
        extension = self.folder / "broker.ext"
        extension.write_text(f"subjectAltName={alternative}\n")
        self._openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key,
                      "-out", self.folder / "broker.csr", "-subj", f"/CN={names[0]}")
        self._openssl("x509", "-req", "-in", self.folder / "broker.csr", "-CA", self.ca,
                      "-CAkey", self.folder / "ca.key", "-CAcreateserial", "-days", "2",
                      "-out", self.certificate, "-extfile", extension)

    def _make_ca(self, stem, name):
        self._openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                      "-keyout", self.folder / f"{stem}.key", "-out", self.folder / f"{stem}.crt",
                      "-subj", f"/CN={name}")

    @staticmethod
    def _openssl(*arguments):
        subprocess.run([find_program("openssl"), *map(str, arguments)], check=True,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


class Broker:
    """A mosquitto on a free loopback port. `certificates` makes its listener TLS;
    `users` ({name: password}) makes it take only those users."""

    def __init__(self, certificates=None, users=None):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="forkline-broker-"))
        self.certificates = certificates
        self.users = users
        self.process = None
        self.port = None
        for _ in range(5):
            # A port another test takes between the probe and the broker's bind: another.
            self.port = free_port()
            if self.start():
                return
        raise AssertionError(f"mosquitto did not come up:\n{self.log()}")

    def _configuration(self):
        lines = []
        if os.geteuid() == 0:
            # Started as root, the broker drops to its own user, who cannot read here.
            lines.append("user root")
        lines += [f"log_dest file {self.folder / 'broker.log'}", "log_type all",
                  f"listener {self.port} {LOOPBACK}"]
        if self.users:
            passwords = self.folder / "passwords"
            passwords.write_text("")
            for name, password in self.users.items():
                subprocess.run([find_program("mosquitto_passwd"), "-b", str(passwords), name,
                                password], check=True, capture_output=True, timeout=60)
            lines += ["allow_anonymous false", f"password_file {passwords}"]
        else:
            lines.append("allow_anonymous true")
        if self.certificates:
            lines += [f"cafile {self.certificates.ca}",
                      f"certfile {self.certificates.certificate}",
                      f"keyfile {self.certificates.key}"]
        path = self.folder / "mosquitto.conf"
        path.write_text("\n".join(lines) + "\n")
        return path

    def start(self):
        """Starts it (again, on the same port); False when it does not come up."""
        config = self._configuration()
        self.process = subprocess.Popen([find_program("mosquitto"), "-c", str(config)],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

        def up():
            if self.process.poll() is not None:
                return "ended"
            try:
                socket.create_connection((LOOPBACK, self.port), timeout=1).close()
                return "up"
            except OSError:
                return None
        return harness.wait_until(up, "mosquitto to listen") == "up"

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.process.terminate()
            self.process.wait(timeout=20)

    def pause(self):
        self.process.send_signal(signal.SIGSTOP)

    def resume(self):
        self.process.send_signal(signal.SIGCONT)

    def url(self, topic, scheme="mqtt", host=LOOPBACK):
        return f"{scheme}://{host}:{self.port}/{topic}"

    def log(self):
        path = self.folder / "broker.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def close(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


class Subscriber(threading.Thread):
    """mosquitto_sub on a topic of `broker`, keeping every message whole (its payload, its
    QoS and its retain flag) in order of arrival."""

    def __init__(self, broker, topic, qos=0, options=()):
        super().__init__(daemon=True)
        self.broker = broker
        self.client_id = f"test-sub-{os.getpid()}-{id(self)}"
        self.process = subprocess.Popen(
            [find_program("mosquitto_sub"), "-h", LOOPBACK, "-p", str(broker.port), "-t", topic,
             "-q", str(qos), "-i", self.client_id, "-F", "%r %q %x", *map(str, options)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lock = threading.Lock()
        self.entries = []
        self.start()

    def run(self):
        for line in self.process.stdout:
            retained, qos, payload = (line.decode().rstrip("\n").split(" ") + [""])[:3]
            with self.lock:
                self.entries.append((bytes.fromhex(payload), int(qos), retained == "1"))

    def messages(self):
        with self.lock:
            return [payload for payload, _, _ in self.entries]

    def details(self):
        with self.lock:
            return list(self.entries)

    def wait_subscribed(self):
        """The broker has the subscription: its log says so."""
        said = f"Received SUBSCRIBE from {self.client_id}"
        harness.wait_until(lambda: self.process.poll() is not None or said in self.broker.log(),
                           "mosquitto_sub to subscribe")
        if self.process.poll() is not None:
            raise AssertionError(f"mosquitto_sub ended: {self.process.stderr.read().decode()}")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=20)
        self.join(timeout=10)
