"""The real forkline binary with a real broker of the test's own (mosquitto on a free
loopback port, a configuration in a temporary folder): output ports published to it,
built-in ports that subscribe to it, two programs chained through it, a broker that goes
away or stops reading, TLS and passwords, and the settings that refuse the start."""

import os
import pathlib
import re
import select
import socket
import subprocess
import sys
import threading
import time
import tty
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
import mqtt_broker as mqtt  # noqa: E402
import network_peers as peers  # noqa: E402

INPUT_PORT = 1
SUBSCRIBED_PORT = 2
PUBLISHED_PORT = 3
CHAINED_OUTPUT = 4
PAYLOAD = 256 * 1024
FEED_RATE = 51_200
REFUSED_EXIT_CODE = 2
# How long the broker is away in the test of its return.
OUTAGE_SECONDS = 5
SENTENCE = re.compile(rb"\$[^$\r\n]*\*[0-9A-F]{2}\r\n")


def sentences_in(stream):
    """The whole sentences with a good checksum in a stream that runs may cut anywhere."""
    return [sentence for sentence in SENTENCE.findall(stream) if checksum_holds(sentence)]


def checksum_holds(sentence):
    body, _, written = sentence[1:-2].rpartition(b"*")
    computed = 0
    for byte in body:
        computed ^= byte
    return written == f"{computed:02X}".encode()


class Collector(threading.Thread):
    """Keeps every byte that arrives on a descriptor (a TCP connection, a published pty)."""

    def __init__(self, fd, closer):
        super().__init__(daemon=True)
        self.fd = fd
        self.closer = closer
        self.lock = threading.Lock()
        self.bytes = bytearray()
        self.stopping = threading.Event()
        self.start()

    @classmethod
    def tcp(cls, port):
        connection = socket.create_connection((peers.LOOPBACK, port), timeout=20)
        return cls(connection.fileno(), connection.close)

    @classmethod
    def pty(cls, path):
        fd = os.open(path, os.O_RDONLY | os.O_NOCTTY)
        tty.setraw(fd)
        return cls(fd, lambda: os.close(fd))

    def run(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 1 << 16)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.bytes += data

    def data(self):
        with self.lock:
            return bytes(self.bytes)

    def close(self):
        self.stopping.set()
        self.join(timeout=10)
        self.closer()


class Mqtt(unittest.TestCase):
    def setUp(self):
        missing = mqtt.missing_programs()
        if missing:
            self.skipTest(missing)
        self.broker = self.broker_of_its_own()

    def broker_of_its_own(self, **options):
        broker = mqtt.Broker(**options)
        self.addCleanup(broker.close)
        return broker

    def device(self):
        device = harness.Device()
        self.addCleanup(device.remove)
        return device

    def program(self, device, ports, wait=True, **settings):
        settings.setdefault("FORKLINE_MQTT", "")
        with peers.host_settings(**settings):
            program = harness.Program(device, ports)
        self.addCleanup(program.close)
        if wait:
            program.wait_main_dialog()
        return program

    def subscriber(self, topic, broker=None, **options):
        subscriber = mqtt.Subscriber(broker or self.broker, topic, **options)
        self.addCleanup(subscriber.close)
        subscriber.wait_subscribed()
        return subscriber

    def collector(self, collector):
        self.addCleanup(collector.close)
        return collector

    def input_pty(self, device):
        source = harness.InputPty(device.base / "gps")
        self.addCleanup(source.close)
        return source

    def state(self, program):
        return {line.split(" ", 1)[0]: harness.parse_fields(line)
                for line in program.ctl("state").stdout.splitlines() if line}

    def publishing_program(self, topic, device=None, **settings):
        """A program whose COM1 is a pty of the test's and whose COM3 is published to
        `topic`, with COM3 chosen as the output."""
        device = device or self.device()
        source = self.input_pty(device)
        program = self.program(device, f"COM{INPUT_PORT}={source.slave_path}",
                               FORKLINE_MQTT=f"COM{PUBLISHED_PORT}={self.broker.url(topic)}",
                               **settings)
        program.pick_input(INPUT_PORT, 115200)
        program.add_outputs((PUBLISHED_PORT,))
        return program, source, device

    def subscribing_program(self, topic, **settings):
        """A program whose COM2 subscribes to `topic`, running to COM4: the program and its
        device."""
        device = self.device()
        program = self.program(device, f"COM{SUBSCRIBED_PORT}={self.broker.url(topic)}",
                               **settings)
        program.pick_input(SUBSCRIBED_PORT, 4800)
        program.add_outputs((CHAINED_OUTPUT,))
        program.start((CHAINED_OUTPUT,))
        return program, device

    # --- publishing --------------------------------------------------------------------

    def test_a_subscriber_gets_every_sentence_of_the_runs_whole_and_nothing_between_them(self):
        subscriber = self.subscriber("boat/nmea")
        device = self.device()
        tcp = peers.free_port()
        # The port's TCP client is connected before the first run and through every STOP:
        # it hears the port's own stream, which the broker must carry sentence by sentence.
        program = self.program(device, f"COM{INPUT_PORT}=sim",
                               FORKLINE_MQTT=f"COM{PUBLISHED_PORT}={self.broker.url('boat/nmea')}",
                               FORKLINE_TCP=f"COM{PUBLISHED_PORT}={tcp}")
        stream = self.collector(Collector.tcp(tcp))
        program.pick_input(INPUT_PORT, 115200)
        program.add_outputs((PUBLISHED_PORT,))
        for run in (1, 2):
            program.start((PUBLISHED_PORT,))
            harness.wait_until(lambda: len(subscriber.messages()) >= 12 * run,
                               f"sentences of run {run}")
            program.stop()

        try:
            harness.wait_until(lambda: subscriber.messages() == sentences_in(stream.data()),
                               "the broker to carry exactly the sentences of the port's stream")
        except harness.Timeout as timeout:
            raise AssertionError(f"{timeout}: {subscriber.messages()[:3]}... against "
                                 f"{sentences_in(stream.data())[:3]}...") from None
        for payload, qos, retained in subscriber.details():
            self.assertTrue(checksum_holds(payload), payload)
            self.assertEqual((qos, retained), (0, False), payload)
        self.assertEqual(self.state(program)[f"mqtt.COM{PUBLISHED_PORT}"],
                         {"broker": f"127.0.0.1:{self.broker.port}", "topic": "boat/nmea",
                          "state": "connected", "dropped": "0"})

    def test_qos_1_is_asked_for_in_the_url_and_no_message_is_retained(self):
        subscriber = self.subscriber("boat/qos1", qos=1)
        device = self.device()
        program = self.program(device, f"COM{INPUT_PORT}=sim",
                               FORKLINE_MQTT=f"COM{PUBLISHED_PORT}="
                                             f"{self.broker.url('boat/qos1')}?qos=1")
        program.pick_input(INPUT_PORT, 115200)
        program.add_outputs((PUBLISHED_PORT,))
        program.start((PUBLISHED_PORT,))
        harness.wait_until(lambda: len(subscriber.messages()) >= 5, "sentences at QoS 1")
        self.assertEqual({(qos, retained) for _, qos, retained in subscriber.details()},
                         {(1, False)})
        # A subscriber that comes later gets no old sentence kept for it.
        late = self.subscriber("boat/qos1", options=("-W", "1"))
        late.process.wait(timeout=20)
        self.assertTrue(all(not retained for _, _, retained in late.details()))

    def test_a_sentence_cut_by_stop_and_start_is_never_published(self):
        subscriber = self.subscriber("boat/cut")
        publishing, source, device = self.publishing_program("boat/cut")
        publishing.start((PUBLISHED_PORT,))
        port = self.collector(Collector.pty(device.published(PUBLISHED_PORT)))
        ping = peers.nmea_sentence("PFKLN,ping")
        harness.wait_until(lambda: source.write(ping) and ping in port.data(),
                           "the pty to be served", interval=0.2)
        whole = peers.nmea_sentence("GPTST,before stop")
        cut = peers.nmea_sentence("GPTST,cut by stop and start")
        half = len(cut) // 2
        self.assertTrue(source.write(whole + cut[:half]))
        # The pty is byte-exact: once the first half is there, the publisher has had it too.
        harness.wait_until(lambda: whole + cut[:half] in port.data() and
                           whole in subscriber.messages(), "the first half on the port")
        publishing.stop()
        publishing.start((PUBLISHED_PORT,))
        after = peers.nmea_sentence("GPTST,after start")
        self.assertTrue(source.write(cut[half:] + after))
        harness.wait_until(lambda: after in subscriber.messages() or not source.write(after),
                           "a sentence after START", interval=0.2)
        for message in subscriber.messages():
            self.assertTrue(message.startswith(b"$") and message.endswith(b"\r\n"), message)
            self.assertNotIn(cut[:half], message)
            self.assertNotIn(cut[half:], message)

    # --- a chain through the broker ----------------------------------------------------

    def test_a_chain_through_the_broker_carries_a_binary_stream_byte_exact(self):
        subscribing, subscribing_device = self.subscribing_program("chain/binary")
        reader = harness.Reader(subscribing_device.published(CHAINED_OUTPUT),
                                subscribing_device.work)
        self.addCleanup(reader.kill)
        reader.wait_open()
        publishing, source, _ = self.publishing_program("chain/binary")
        publishing.start((PUBLISHED_PORT,))
        harness.ping_until_received(source, [reader])
        feeder = harness.PatternFeeder(source, total=PAYLOAD, rate=FEED_RATE)
        self.addCleanup(feeder.stop)
        feeder.start()
        harness.wait_until(lambda: reader.received() >= PAYLOAD or feeder.failed,
                           "the stream through the broker", deadline=60)
        report = reader.status()
        self.assertEqual((int(report["errors"]), int(report["first"]), int(report["bytes"])),
                         (0, 0, PAYLOAD), report)

    def test_a_chain_through_the_broker_carries_an_nmea_stream_sentence_exact(self):
        subscribing, subscribing_device = self.subscribing_program("chain/nmea")
        received = self.collector(Collector.pty(subscribing_device.published(CHAINED_OUTPUT)))
        publishing, source, _ = self.publishing_program("chain/nmea")
        publishing.start((PUBLISHED_PORT,))
        ping = peers.nmea_sentence("PFKLN,ping")
        harness.wait_until(lambda: source.write(ping) and ping in received.data(),
                           "a sentence through the broker", interval=0.2)
        stream = b"".join(peers.nmea_sentence(f"GPTST,{i},{'x' * (i % 60)}")
                          for i in range(500))
        # In pieces that cut the sentences anywhere, as a receiver's line does.
        for at in range(0, len(stream), 97):
            self.assertTrue(source.write(stream[at:at + 97]))
        harness.wait_until(lambda: received.data().endswith(stream), "every sentence",
                           deadline=60)
        self.assertEqual(received.data().rpartition(ping)[2], stream)

    # --- the broker goes away or stops reading -----------------------------------------

    def test_a_broker_that_goes_away_for_a_while_is_found_again_and_the_pty_loses_nothing(self):
        subscribing, subscribing_device = self.subscribing_program("fleet/boat1")
        through_broker = self.collector(
            Collector.pty(subscribing_device.published(CHAINED_OUTPUT)))
        publishing, source, device = self.publishing_program("fleet/boat1")
        publishing.start((PUBLISHED_PORT,))
        local = harness.Reader(device.published(PUBLISHED_PORT), device.work)
        self.addCleanup(local.kill)
        local.wait_open()
        harness.ping_until_received(source, [local])
        feeder = harness.PatternFeeder(source, rate=10_000)
        self.addCleanup(feeder.stop)
        feeder.start()
        harness.wait_until(lambda: len(through_broker.data()) > 10_000, "data through the broker")

        self.broker.stop()
        gone = time.monotonic()
        harness.wait_until(lambda: "the connection to the broker is lost" in publishing.output()
                           and "is gone (the broker closed the connection)"
                           in subscribing.output(), "both programs to say the broker is gone")
        publishing_state = self.state(publishing)[f"mqtt.COM{PUBLISHED_PORT}"]
        subscribing_state = self.state(subscribing)[f"input.COM{SUBSCRIBED_PORT}"]
        self.assertEqual(publishing_state["state"], "connecting")
        self.assertEqual(subscribing_state["device"],
                         f"mqtt 127.0.0.1:{self.broker.port}/fleet/boat1")
        self.assertEqual(subscribing_state["state"], "waiting")
        # The loss's reason, or that of the latest try to subscribe again once one was made.
        self.assertIn(subscribing_state["reason"],
                      ("the broker closed the connection", "Connection refused"))
        self.assertRegex(subscribing_state["since"], r"^\d\d:\d\d:\d\d$")
        self.assertRegex(subscribing.ctl("status").stdout,
                         rf"input: COM{SUBSCRIBED_PORT}: mqtt 127\.0\.0\.1/fleet/boat1, waiting "
                         r"for it since \d\d:\d\d:\d\d \(")
        # The outage itself, not a wait for something to happen.
        time.sleep(max(0.0, OUTAGE_SECONDS - (time.monotonic() - gone)))
        before = len(through_broker.data())
        self.assertTrue(self.broker.start())
        harness.wait_until(lambda: len(through_broker.data()) > before + 10_000,
                           "data through the broker again", deadline=60)
        self.assertIn("connected to the broker again", publishing.output())
        self.assertIn("is back", subscribing.output())
        self.assertEqual(self.state(subscribing)[f"input.COM{SUBSCRIBED_PORT}"]["state"], "open")
        self.assertEqual(self.state(publishing)[f"mqtt.COM{PUBLISHED_PORT}"]["state"],
                         "connected")
        self.assertEqual(subscribing.button_text(), "STOP SPLITTER", "the run went on")
        feeder.stop()
        fed = feeder.sent
        self.assertEqual(local.wait_settled(fed), fed)
        self.assertEqual(int(local.status()["errors"]), 0, local.status())

    def test_without_an_input_wait_a_lost_broker_ends_the_run_with_its_reason(self):
        subscribing, _ = self.subscribing_program("gps", FORKLINE_INPUT_WAIT="0")
        self.broker.stop()
        subscribing.dismiss_message_box("Error reading data from the input port")
        harness.wait_until(lambda: subscribing.button_text() == "START SPLITTER",
                           "the dialog to come back to Idle after the read failure")
        self.assertIn(f"forkline: COM{SUBSCRIBED_PORT}: mqtt 127.0.0.1:{self.broker.port}/gps: "
                      "the broker closed the connection", subscribing.output())
        self.assertNotIn("is gone", subscribing.output())

    def test_a_broker_that_stops_reading_costs_the_relay_and_the_other_clients_nothing(self):
        tcp = peers.free_port()
        publishing, source, device = self.publishing_program(
            "boat/slow", FORKLINE_TCP=f"COM{PUBLISHED_PORT}={tcp}")
        publishing.start((PUBLISHED_PORT,))
        readers = [harness.Reader(device.published(PUBLISHED_PORT), device.work),
                   peers.TcpReader(tcp)]
        for reader in readers:
            self.addCleanup(reader.kill if hasattr(reader, "kill") else reader.close)
        readers[0].wait_open()
        harness.ping_until_received(source, readers)
        self.broker.pause()
        self.addCleanup(self.broker.resume)
        total = 4 * PAYLOAD
        feeder = harness.PatternFeeder(source, total=total, rate=4 * FEED_RATE)
        self.addCleanup(feeder.stop)
        feeder.start()
        harness.wait_until(lambda: all(r.received() >= total for r in readers) or feeder.failed,
                           "the pty and TCP clients to get the whole stream", deadline=120)
        for reader in readers:
            report = reader.status()
            self.assertEqual((int(report["errors"]), int(report["bytes"])), (0, total), report)
        harness.wait_until(lambda: "bytes dropped, the oldest first: the broker is slow or gone"
                           in publishing.output(), "the drop to be said on standard error")
        self.assertGreater(int(self.state(publishing)[f"mqtt.COM{PUBLISHED_PORT}"]["dropped"]), 0)

    # --- security ----------------------------------------------------------------------

    def test_tls_and_a_password_publish_and_every_wrong_one_is_said_with_its_reason(self):
        certificates = mqtt.Certificates(self.broker.folder / "tls", names=("localhost",))
        broker = self.broker_of_its_own(certificates=certificates,
                                        users={"boat": "right horse battery"})
        device = self.device()
        right = device.base / "mqtt-password"
        right.write_text("boat:right horse battery\n")
        right.chmod(0o600)
        wrong = device.base / "wrong-password"
        wrong.write_text("boat:wrong\n")
        wrong.chmod(0o600)
        secure = broker.url("boat/secure", scheme="mqtts", host="localhost")
        subscriber = self.subscriber("boat/secure", broker=broker, options=(
            "--cafile", certificates.ca, "-u", "boat", "-P", "right horse battery",
            "-h", "localhost"))
        program = self.program(device, f"COM{INPUT_PORT}=sim",
                               FORKLINE_MQTT=f"COM{PUBLISHED_PORT}={secure}",
                               FORKLINE_MQTT_CA_FILE=str(certificates.ca),
                               FORKLINE_MQTT_PASSWORD_FILE=str(right))
        program.pick_input(INPUT_PORT, 115200)
        program.add_outputs((PUBLISHED_PORT,))
        program.start((PUBLISHED_PORT,))
        harness.wait_until(lambda: len(subscriber.messages()) >= 5, "sentences over TLS")
        self.assertNotIn("in clear", program.output())
        program.close()

        by_address = broker.url("boat/secure", scheme="mqtts")
        cases = [
            ("a CA that did not sign the broker's certificate", secure, certificates.other_ca,
             right, "cannot connect: TLS: certificate verify failed"),
            ("the system's CAs, none of which did", secure, None, right,
             "cannot connect: TLS: certificate verify failed"),
            ("a certificate for another name", by_address, certificates.ca, right,
             "cannot connect: the broker's certificate is not for 127.0.0.1"),
            ("a wrong password", secure, certificates.ca, wrong,
             "cannot connect: the broker refused the connection: Connection Refused: "
             "not authorised."),
            ("no password", secure, certificates.ca, None,
             "cannot connect: the broker refused the connection: Connection Refused: "
             "not authorised."),
        ]
        for what, url, ca, password, line in cases:
            with self.subTest(what):
                settings = {"FORKLINE_MQTT": f"COM{PUBLISHED_PORT}={url}",
                            "FORKLINE_MQTT_CA_FILE": str(ca or ""),
                            "FORKLINE_MQTT_PASSWORD_FILE": str(password or "")}
                failing = self.program(self.device(), f"COM{INPUT_PORT}=sim", wait=False,
                                       **settings)
                harness.wait_until(lambda: line in failing.output(), f"the line {line!r}")
                self.assertNotIn("right horse battery", failing.output())
                self.assertNotIn("boat:wrong", failing.output())
                failing.close()

        # The input: a subscription the broker's certificate does not pass fails the START.
        subscribing = self.program(self.device(), f"COM{SUBSCRIBED_PORT}={secure}",
                                   FORKLINE_MQTT_CA_FILE=str(certificates.other_ca),
                                   FORKLINE_MQTT_PASSWORD_FILE=str(right))
        subscribing.pick_input(SUBSCRIBED_PORT, 4800)
        subscribing.add_outputs((CHAINED_OUTPUT,))
        subscribing.tap(1010)
        subscribing.dismiss_message_box("Unable to open input port")
        self.assertIn(f"forkline: COM{SUBSCRIBED_PORT}: cannot subscribe to "
                      f"mqtts localhost:{broker.port}/boat/secure: TLS: certificate verify failed",
                      subscribing.output())

    def test_an_unreachable_broker_fails_the_start_of_a_subscribing_run_with_its_reason(self):
        closed = peers.ClosedTcpPort()
        self.addCleanup(closed.close)
        device = self.device()
        program = self.program(device, f"COM{SUBSCRIBED_PORT}=mqtt://127.0.0.1:{closed.port}/gps")
        self.assertIn(f"COM{SUBSCRIBED_PORT}: mqtt 127.0.0.1/gps", program.items(1002))
        program.pick_input(SUBSCRIBED_PORT, 4800)
        program.add_outputs((CHAINED_OUTPUT,))
        program.tap(1010)
        program.dismiss_message_box("Unable to open input port")
        self.assertIn(f"forkline: COM{SUBSCRIBED_PORT}: cannot subscribe to mqtt "
                      f"127.0.0.1:{closed.port}/gps: Connection refused", program.output())
        self.assertNotEqual(program.button_text(), "STOP SPLITTER")

    def test_each_bad_mqtt_setting_refuses_the_start_with_its_line_and_exit_code_2(self):
        device = self.device()
        loose = device.base / "loose-password"
        loose.write_text("boat:s3cret\n")
        loose.chmod(0o644)
        url = self.broker.url("boat/nmea")
        cases = [
            ({"FORKLINE_MQTT": "COM3=http://127.0.0.1/gps"},
             'FORKLINE_MQTT entry "COM3=http://127.0.0.1/gps" has the unknown scheme http://'),
            ({"FORKLINE_MQTT": "COM3=mqtt://127.0.0.1"},
             'FORKLINE_MQTT entry "COM3=mqtt://127.0.0.1" has no topic'),
            ({"FORKLINE_MQTT": "COM3=mqtt://127.0.0.1/fleet/+/nmea"},
             'FORKLINE_MQTT entry "COM3=mqtt://127.0.0.1/fleet/+/nmea" has a wildcard'),
            ({"FORKLINE_MQTT": "COM3=mqtt://127.0.0.1/fleet/#"},
             'FORKLINE_MQTT entry "COM3=mqtt://127.0.0.1/fleet/#" has a wildcard'),
            ({"FORKLINE_MQTT": f"COM10={url}"},
             f'FORKLINE_MQTT entry "COM10={url}" is not COMn=mqtt://HOST[:PORT]/TOPIC with n '
             "from 0 to 9"),
            ({"FORKLINE_MQTT": "COM3=mqtt://boat:s3cret@127.0.0.1/gps"},
             'FORKLINE_MQTT entry "COM3=mqtt://...@127.0.0.1/gps" has a user or password in it'),
            ({"FORKLINE_PORTS": "COM2=mqtt://127.0.0.1"},
             'FORKLINE_PORTS entry "COM2=mqtt://127.0.0.1" has no topic'),
            ({"FORKLINE_PORTS": "COM2=ftp://127.0.0.1/gps"},
             'FORKLINE_PORTS entry "COM2=ftp://127.0.0.1/gps" has the unknown scheme ftp://'),
            ({"FORKLINE_PORTS": "COM12=mqtt://127.0.0.1/gps"},
             'FORKLINE_PORTS entry "COM12=mqtt://127.0.0.1/gps" is not COMn=mqtt://HOST[:PORT]'
             "/TOPIC with n from 1 to 9"),
            ({"FORKLINE_PORTS": "COM0=mqtt://boat:s3cret@127.0.0.1/gps"},
             'FORKLINE_PORTS entry "COM0=mqtt://...@127.0.0.1/gps" names COM0'),
            ({"FORKLINE_MQTT": f"COM3={url}",
              "FORKLINE_MQTT_PASSWORD_FILE": str(device.base / "none")},
             "FORKLINE_MQTT_PASSWORD_FILE: cannot read the MQTT password file"),
            ({"FORKLINE_MQTT": f"COM3={url}", "FORKLINE_MQTT_PASSWORD_FILE": str(loose)},
             "can be read or changed by other users"),
            ({"FORKLINE_PORTS": f"COM2={url}",
              "FORKLINE_MQTT_CA_FILE": str(device.base / "none")},
             "FORKLINE_MQTT_CA_FILE: the CA file"),
        ]
        for settings, line in cases:
            with self.subTest(settings):
                device = self.device()
                env = device.env(settings.pop("FORKLINE_PORTS", "COM1=sim"))
                env.update({"FORKLINE_MQTT": "", "FORKLINE_MQTT_PASSWORD_FILE": "",
                            "FORKLINE_MQTT_CA_FILE": ""})
                env.update(settings)
                result = subprocess.run([str(harness.program_path())], env=env,
                                        stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                        timeout=60)
                self.assertEqual(result.returncode, REFUSED_EXIT_CODE, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("forkline: "), result.stderr)
                self.assertIn(line, result.stderr)
                self.assertNotIn("s3cret", result.stderr)
                self.assertEqual([entry.name for entry in device.runtime.iterdir()
                                  if entry.name.startswith(("COM", "ctl-"))], [])

    def test_a_clear_url_to_another_machine_is_warned_of_once(self):
        device = self.device()
        # A documentation address: nothing answers there, and nothing leaves for it.
        program = self.program(device, f"COM{INPUT_PORT}=sim",
                               FORKLINE_MQTT=f"COM{PUBLISHED_PORT}=mqtt://192.0.2.1/boat/nmea")
        warning = ('forkline: FORKLINE_MQTT entry "COM3=mqtt://192.0.2.1/boat/nmea": the stream '
                   "travels in clear to 192.0.2.1; mqtts:// encrypts it")
        self.assertEqual(program.output().count(warning), 1, program.output())

    def test_the_broker_library_is_loaded_only_when_a_setting_names_a_broker(self):
        def loads_it(program):
            maps = pathlib.Path(f"/proc/{program.pid}/maps").read_text()
            return "libmosquitto" in maps

        plain = self.program(self.device(), f"COM{INPUT_PORT}=sim")
        self.assertFalse(loads_it(plain))
        publishing = self.program(self.device(), f"COM{INPUT_PORT}=sim",
                                  FORKLINE_MQTT=f"COM{PUBLISHED_PORT}={self.broker.url('x')}")
        self.assertTrue(loads_it(publishing))
        subscribing = self.program(self.device(),
                                   f"COM{SUBSCRIBED_PORT}={self.broker.url('x')}")
        self.assertTrue(loads_it(subscribing))


if __name__ == "__main__":
    harness.main()
