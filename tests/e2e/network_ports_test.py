"""The real forkline binary serving its output ports on the network, on loopback only:
FORKLINE_TCP clients (gpsd, readers of the test's own, one that stalls, one that floods,
more than the limit) beside the port's pty client, and a FORKLINE_UDP receiver."""

import os
import pathlib
import select
import socket
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
import network_peers as peers  # noqa: E402

INPUT_PORT = 1
TCP_PORT = 3
UDP_PORT = 4
PAYLOAD = 256 * 1024
# Twice the fastest serial line's rate: far beyond any receiver, yet within what the relay's
# slack covers when the test's readers are held up on a loaded machine.
FEED_RATE = 51_200
# What the README names as the most clients a port takes.
CLIENT_LIMIT = 16


class NetworkPorts(unittest.TestCase):
    def setUp(self):
        self.device = harness.Device()
        self.addCleanup(self.device.remove)
        self.tcp = peers.free_port()
        self.udp = peers.UdpReceiver()
        self.addCleanup(self.udp.close)

    def start_program(self, source=None):
        if source is None:
            self.input = harness.InputPty(self.device.base / "gps")
            self.addCleanup(self.input.close)
            source = self.input.slave_path
        with peers.host_settings(FORKLINE_TCP=f"COM{TCP_PORT}={self.tcp}",
                                 FORKLINE_UDP=f"COM{UDP_PORT}={self.udp.port}"):
            program = harness.Program(self.device, f"COM{INPUT_PORT}={source}")
        self.addCleanup(program.close)
        program.wait_main_dialog()
        program.pick_input(INPUT_PORT, 115200)
        program.add_outputs((TCP_PORT, UDP_PORT))
        return program

    def tcp_reader(self, **options):
        reader = peers.TcpReader(self.tcp, **options)
        self.addCleanup(reader.close)
        return reader

    def pty_reader(self):
        reader = harness.Reader(self.device.published(TCP_PORT), self.device.work)
        self.addCleanup(reader.kill)
        reader.wait_open()
        return reader

    def feed(self, readers, total=PAYLOAD):
        feeder = harness.PatternFeeder(self.input, total=total, rate=FEED_RATE)
        feeder.start()
        self.addCleanup(feeder.stop)
        try:
            harness.wait_until(lambda: all(r.received() >= total for r in readers)
                               or feeder.failed, "every reader to get the stream", deadline=120)
        except harness.Timeout as timeout:
            raise AssertionError(f"{timeout}: {[r.status() for r in readers]}, "
                                 f"{feeder.sent} sent") from None
        feeder.stop()

    def assert_exact(self, reader, total=PAYLOAD):
        report = reader.status()
        self.assertEqual((int(report["errors"]), int(report["first"]), int(report["bytes"])),
                         (0, 0, total), report)

    def test_gpsd_reads_a_tcp_served_port_while_a_pty_client_reads_it(self):
        # Started by its bare name, gpsd was not found by a plain user: it is in /usr/sbin.
        [gpsd_program] = harness.require_programs(self, "gpsd", package="gpsd")
        program = self.start_program(source="sim")
        program.choose(1004, "4800")
        program.start((TCP_PORT, UDP_PORT))
        gpsd = peers.Gpsd(self.tcp, self.device.work, gpsd_program)
        self.addCleanup(gpsd.close)
        port = os.open(self.device.published(TCP_PORT), os.O_RDONLY | os.O_NOCTTY)
        self.addCleanup(os.close, port)
        fixes = gpsd.fixes(3)
        self.assertTrue(all(abs(fix["lat"] - 52.37) < 0.1 for fix in fixes), fixes)
        seen = b""
        while b"$GPRMC" not in seen:
            seen += os.read(port, 4096)
        self.assertIn(b"$GPGGA", seen + os.read(port, 4096))

    def test_every_byte_reaches_three_tcp_clients_and_the_pty_client(self):
        program = self.start_program()
        program.start((TCP_PORT, UDP_PORT))
        readers = [self.tcp_reader() for _ in range(3)] + [self.pty_reader()]
        harness.ping_until_received(self.input, readers)
        self.feed(readers)
        for reader in readers:
            self.assert_exact(reader)

    def test_a_client_that_stops_reading_is_let_go_and_nobody_else_loses_anything(self):
        program = self.start_program()
        program.start((TCP_PORT, UDP_PORT))
        readers = [self.tcp_reader(), self.tcp_reader(), self.pty_reader()]
        stalled = self.tcp_reader(stall=True)
        harness.ping_until_received(self.input, readers)
        self.feed(readers, total=4 * PAYLOAD)
        for reader in readers:
            self.assert_exact(reader, 4 * PAYLOAD)
        self.assertTrue(stalled.sees_end(), "the stalled client is still connected")
        harness.wait_until(lambda: "fell behind" in program.output(),
                           "the disconnect to be said on standard error")

    def test_a_client_that_floods_the_port_changes_nothing(self):
        program = self.start_program()
        program.start((TCP_PORT, UDP_PORT))
        readers = [self.tcp_reader(), self.pty_reader()]
        flooder = peers.Flooder(self.tcp)
        self.addCleanup(flooder.close)
        harness.ping_until_received(self.input, readers)
        self.feed(readers, total=2 * PAYLOAD)
        for reader in readers:
            self.assert_exact(reader, 2 * PAYLOAD)
        self.assertIsNone(flooder.process.poll(), "the flooder, which reads, was let go")
        self.assertEqual(program.ctl("controls").returncode, 0, "the dialog answers")

    def test_tcp_clients_stay_connected_through_stop_and_start(self):
        program = self.start_program()
        # The listener is there before any run.
        readers = [self.tcp_reader(), self.tcp_reader()]
        program.start((TCP_PORT, UDP_PORT))
        harness.ping_until_received(self.input, readers)
        self.feed(readers)
        program.stop()
        program.start((TCP_PORT, UDP_PORT))
        # Pings of the second run reach the readers inside the cycle's checks: count bytes.
        before = [reader.received() for reader in readers]
        self.input.write(harness.pattern(PAYLOAD, 256))

        def both_again():
            self.input.write(harness.pattern(PAYLOAD, 1))
            return all(r.received() > b for r, b in zip(readers, before))
        harness.wait_until(both_again, "both clients to get data after START", interval=0.1)
        self.assertFalse(any(reader.status()["ended"] for reader in readers))

    def test_a_client_that_is_done_sending_goes_on_receiving(self):
        # As `nc -N` or a chart plotter after its greeting: a hello, then a half-close.
        program = self.start_program()
        program.start((TCP_PORT, UDP_PORT))
        quiet = self.tcp_reader()
        greeter = self.tcp_reader()
        greeter.socket.sendall(peers.nmea_sentence("PHELLO,1"))
        greeter.socket.shutdown(socket.SHUT_WR)
        readers = [quiet, greeter]
        harness.ping_until_received(self.input, readers)
        self.feed(readers)
        for reader in readers:
            self.assert_exact(reader)
        self.assertFalse(greeter.status()["ended"], "the half-closed client was let go")

    def test_the_status_board_says_where_each_port_listens_or_sends(self):
        program = self.start_program()
        readers = [self.tcp_reader(), self.tcp_reader()]

        def lines():
            return dict(line.split(" ", 1) for line in program.ctl("state").stdout.splitlines()
                        if " " in line)
        listen = f"listen=127.0.0.1:{self.tcp}"
        harness.wait_until(lambda: lines().get(f"tcp.COM{TCP_PORT}") == f"{listen} clients=2",
                           "the line to count both clients")
        self.assertEqual(lines().get(f"udp.COM{UDP_PORT}"), f"to=127.0.0.1:{self.udp.port}")
        for reader in readers:
            reader.close()
        program.start((TCP_PORT, UDP_PORT))
        # The clients' end is seen once the stream goes to them.
        harness.wait_until(lambda: self.input.write(b"x") and
                           lines().get(f"tcp.COM{TCP_PORT}") == f"{listen} clients=0",
                           "the line to count no client", interval=0.1)

    def test_a_udp_receiver_gets_whole_sentences_in_order(self):
        program = self.start_program()
        program.start((TCP_PORT, UDP_PORT))
        sentences = [peers.nmea_sentence(f"GPTST,{i},{'x' * (i % 70)}") for i in range(400)]
        stream = b"".join(sentences)

        def first_arrived():
            self.input.write(sentences[0])
            return self.udp.received()
        harness.wait_until(first_arrived, "the first datagram", interval=0.2)
        # Written in pieces that cut the sentences anywhere.
        for at in range(0, len(stream), 97):
            self.assertTrue(self.input.write(stream[at:at + 97]))
        harness.wait_until(lambda: b"".join(self.udp.received()).endswith(stream),
                           "every sentence to arrive", deadline=60)
        datagrams = self.udp.received()
        for datagram in datagrams:
            self.assertTrue(datagram.startswith(b"$") and datagram.endswith(b"\r\n"), datagram)
            self.assertLessEqual(len(datagram), 1400)
        # Before the stream, only the copies of its first sentence that found the receiver.
        joined = b"".join(datagrams)
        before = joined[:len(joined) - len(stream)]
        self.assertEqual(before, sentences[0] * (len(before) // len(sentences[0])))

    def test_datagrams_hold_no_sentence_cut_by_stop_and_start(self):
        program = self.start_program()
        program.start((TCP_PORT, UDP_PORT))
        port = os.open(self.device.published(UDP_PORT), os.O_RDONLY | os.O_NOCTTY)
        self.addCleanup(os.close, port)
        whole = peers.nmea_sentence("GPTST,before stop")
        cut = peers.nmea_sentence("GPTST,cut by stop and start")
        half = len(cut) // 2
        seen = [b""]

        def on_the_pty(data):
            # The pty is byte-exact: the sentence's first half is in the port's stream.
            while data not in seen[0]:
                ready, _, _ = select.select([port], [], [], 0.1)
                if not ready:
                    return False
                seen[0] += os.read(port, 4096)
            return True
        ping = peers.nmea_sentence("PFKLN,ping")
        harness.wait_until(lambda: self.input.write(ping) and on_the_pty(ping),
                           "the pty to be served", interval=0.2)
        self.assertTrue(self.input.write(whole + cut[:half]))
        harness.wait_until(lambda: on_the_pty(cut[:half]),
                           "the first half of a sentence to reach the port")
        program.stop()
        program.start((TCP_PORT, UDP_PORT))
        after = peers.nmea_sentence("GPTST,after start")
        # The first write may come before the relay reads: its bytes are purged at START
        # then, and the sentence is written again.
        self.assertTrue(self.input.write(cut[half:] + after))
        harness.wait_until(lambda: after in self.udp.received() or not self.input.write(after),
                           "a sentence after START", interval=0.2)
        for datagram in self.udp.received():
            self.assertTrue(datagram.startswith(b"$") and datagram.endswith(b"\r\n"), datagram)
            self.assertNotIn(cut[:half], datagram)
            self.assertNotIn(cut[half:], datagram)

    def test_clients_beyond_the_limit_are_closed_at_once_and_the_relay_goes_on(self):
        program = self.start_program()
        program.start((TCP_PORT, UDP_PORT))
        readers = [self.tcp_reader() for _ in range(CLIENT_LIMIT - 1)] + [self.pty_reader()]
        readers.append(self.tcp_reader())
        harness.ping_until_received(self.input, readers)
        descriptors = program.open_descriptors()
        memory = program.resident_kib()
        for _ in range(200):
            with socket.create_connection((peers.LOOPBACK, self.tcp), timeout=20) as refused:
                refused.settimeout(20)
                self.assertEqual(refused.recv(1), b"", "a client beyond the limit was served")
        self.feed(readers)
        for reader in readers:
            self.assert_exact(reader)
        self.assertLessEqual(program.open_descriptors(), descriptors)
        # Generous: only a leak per refused client would reach it.
        self.assertLess(program.resident_kib() - memory, 16 * 1024)


if __name__ == "__main__":
    harness.skip_unless_binaries()
    unittest.main()
