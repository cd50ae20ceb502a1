"""The real forkline binary with a network source as its input port: a TCP server of the
test's own that the program connects to at START, or UDP datagrams sent to its listener.
Every output gets the stream exactly; a server that closes mid-run and one that cannot be
reached are reported as the dialog reports a failing serial port."""

import os
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
import network_peers as peers  # noqa: E402

INPUT_PORT = 2
OUTPUTS = (3, 4)
PAYLOAD = 256 * 400
# Administratively scoped: the datagrams go one hop at most, and are looped back here.
MULTICAST_GROUP = "239.255.42.99"


class NetworkSource(unittest.TestCase):
    def setUp(self):
        self.device = harness.Device()
        self.addCleanup(self.device.remove)

    def start_program(self, source, env=None):
        program = harness.Program(self.device, f"COM{INPUT_PORT}={source}", env=env)
        self.addCleanup(program.close)
        program.wait_main_dialog()
        return program

    def readers(self, count):
        readers = []
        for port in OUTPUTS[:count]:
            reader = harness.Reader(self.device.published(port), self.device.work)
            self.addCleanup(reader.kill)
            reader.wait_open()
            readers.append(reader)
        return readers

    def test_a_tcp_source_reaches_every_output_exactly_until_the_server_closes(self):
        server = peers.TcpFeedServer()
        self.addCleanup(server.close)
        # Without an input wait the server's close ends the run, as an unplug does.
        program = self.start_program(f"tcp:{server.address}", env={"FORKLINE_INPUT_WAIT": "0"})
        self.assertIn(f"COM{INPUT_PORT}: tcp {server.address}", program.items(1002))
        program.pick_input(INPUT_PORT, 4800)
        program.add_outputs(OUTPUTS)
        program.start(OUTPUTS)
        server.accept()
        readers = self.readers(len(OUTPUTS))
        harness.ping_until_received(server, readers)

        feeder = harness.PatternFeeder(server, total=PAYLOAD)
        feeder.start()
        self.addCleanup(feeder.stop)
        for reader in readers:
            harness.wait_until(lambda: reader.received() >= PAYLOAD, "a reader to get the stream",
                               deadline=60)
        feeder.stop()
        for reader in readers:
            report = reader.status()
            self.assertEqual((report["errors"], report["first"], int(report["bytes"])),
                             ("0", "0", PAYLOAD), report)

        server.close_connection()
        program.dismiss_message_box("Error reading data from the input port")
        harness.wait_until(lambda: program.button_text() == "START SPLITTER",
                           "the dialog to return to Idle")
        self.assertIn(f"forkline: tcp {server.address}: the server closed the connection",
                      program.output())
        self.assertEqual(program.exit(), 1)

    def test_a_tcp_source_server_that_restarts_is_connected_again_without_a_new_start(self):
        server = peers.TcpFeedServer()
        self.addCleanup(lambda: server.close())
        program = self.start_program(f"tcp:{server.address}")
        program.pick_input(INPUT_PORT, 4800)
        program.add_outputs(OUTPUTS[:1])
        program.start(OUTPUTS[:1])
        server.accept()
        reader = self.readers(1)[0]
        harness.ping_until_received(server, [reader])

        def taken():
            return reader.received() + int(reader.status().get("pings", 0))
        address = server.address
        before = taken()
        server.close()
        gone = (f"forkline: COM{INPUT_PORT}: tcp {address} is gone (the server closed the "
                "connection); waiting for it")
        harness.wait_until(lambda: gone in program.output(), "the loss to be told")
        status = program.ctl("status").stdout
        self.assertRegex(status, rf"input: COM{INPUT_PORT}: tcp {address}, waiting for it since "
                                 r"\d\d:\d\d:\d\d")
        # The server comes back on the same port, as a restarted receiver does.
        server = peers.TcpFeedServer(server.port)
        server.accept(deadline=10)
        harness.wait_until(lambda: f"tcp {address} is back" in program.output(),
                           "the return to be told")
        self.assertTrue(server.write(bytes([harness.PING_BYTE]) * 10))
        harness.wait_until(lambda: taken() >= before + 10,
                           "the client to get the restarted server's stream")
        self.assertEqual(reader.state(), "open", "the client never reopened its port")
        self.assertEqual(program.button_text(), "STOP SPLITTER")
        program.stop()
        self.assertEqual(program.exit(), 1)

    def test_a_tcp_source_that_cannot_be_reached_at_start_cannot_be_opened(self):
        nobody = peers.ClosedTcpPort()
        self.addCleanup(nobody.close)
        program = self.start_program(f"tcp:{nobody.address}")
        program.pick_input(INPUT_PORT, 4800)
        program.add_outputs(OUTPUTS[:1])
        program.tap(1010)
        program.dismiss_message_box("Unable to open input port")
        harness.wait_until(lambda: program.control(1002).get("enabled") == "1",
                           "the port controls to be enabled again")
        # The button keeps the caption it had before any run.
        self.assertEqual(program.button_text(), "START")
        self.assertIn(f"forkline: tcp {nobody.address}: cannot connect: Connection refused",
                      program.output())
        self.assertEqual(program.exit(), 1)

    def test_a_udp_listener_passes_whole_datagrams_on_in_order(self):
        port = peers.free_port(peers.socket.SOCK_DGRAM)
        self.check_udp_input(port, f"udp:{port}", f"udp 127.0.0.1:{port}", peers.LOOPBACK)

    def test_a_udp_listener_on_a_multicast_group_joins_it(self):
        why = peers.multicast_unavailable(MULTICAST_GROUP)
        if why:
            self.skipTest(why)
        port = peers.free_port(peers.socket.SOCK_DGRAM)
        self.check_udp_input(port, f"udp:{MULTICAST_GROUP}:{port}",
                             f"udp {MULTICAST_GROUP}:{port}", MULTICAST_GROUP)

    def check_udp_input(self, port, source, listed, sent_to):
        program = self.start_program(source)
        self.assertIn(f"COM{INPUT_PORT}: {listed}", program.items(1002))
        program.pick_input(INPUT_PORT, 4800)
        program.add_outputs(OUTPUTS[:1])
        program.start(OUTPUTS[:1])
        sender = peers.UdpSender(port, host=sent_to)
        self.addCleanup(sender.close)
        readers = self.readers(1)
        harness.ping_until_received(sender, readers)
        # Paced well below what the listener's queue holds, so loopback drops nothing.
        feeder = harness.PatternFeeder(sender, total=PAYLOAD // 4, rate=200_000)
        feeder.start()
        self.addCleanup(feeder.stop)
        harness.wait_until(lambda: readers[0].received() >= PAYLOAD // 4,
                           "the reader to get the datagrams", deadline=60)
        report = readers[0].finish()
        self.assertEqual((report["errors"], report["first"], int(report["bytes"])),
                         ("0", "0", PAYLOAD // 4), report)
        program.stop()
        self.assertEqual(program.exit(), 1)


if __name__ == "__main__":
    harness.skip_unless_binaries()
    os.environ.setdefault("PYTHONDONTWRITEBYTECODE", "1")
    unittest.main()
