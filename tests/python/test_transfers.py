"""Transfers on boards running the loopback firmware, and how failed ones are raised."""

import os
import threading

import pytest

import varnel

IN, OUT = 0, 1  # the loopback firmware's pipes: endpoint 2 IN, endpoint 2 OUT


@pytest.fixture
def varnel_firmware():
    return "bulkloop/bulkloop.hex"


def read_exactly(board, size):
    back = b""
    while len(back) < size:
        back += board.bulk_read(IN, size - len(back))
    return back


def test_8k_bulk_loopback_is_byte_exact(sim_board):
    data = os.urandom(8192)
    assert sim_board.bulk_write(OUT, data) == len(data)
    assert read_exactly(sim_board, len(data)) == data


@pytest.mark.parametrize(
    "request_, error, errno",
    [
        (lambda board: board.control_in(0xC0, 0x51, length=4), varnel.Stall, 32),
        (lambda board: board.bulk_read(IN, 64), varnel.Timeout, 110),
    ],
    ids=["stalled control request", "nothing to read"],
)
def test_failed_requests_raise_with_errno_and_words(sim_board, request_, error, errno):
    with pytest.raises(error) as raised:
        request_(sim_board)
    assert raised.value.errno == errno
    assert raised.value.strerror == os.strerror(errno)
    assert raised.value.filename == sim_board.name
    assert isinstance(raised.value, varnel.Error) and isinstance(raised.value, OSError)


def test_unplug_in_the_middle_of_a_bulk_read_raises_device_gone(sim_bus, sim_board):
    sim_bus.set_nak_limit(sim_board.name, 30)
    raised = []

    def read():
        try:
            sim_board.bulk_read(IN, 64)
        except varnel.Error as error:
            raised.append(error)

    reader = threading.Thread(target=read)
    reader.start()
    reader.join(0.2)  # the read is waiting for data that never comes
    sim_bus.unplug(sim_board.name)
    reader.join(10)
    assert not reader.is_alive()
    assert [type(e) for e in raised] == [varnel.DeviceGone]


def test_abort_pipe_ends_a_read_another_thread_waits_in(sim_bus, sim_board):
    sim_bus.set_nak_limit(sim_board.name, 30)
    raised = []
    reader = threading.Thread(target=lambda: raised.append(pytest.raises(varnel.Error, sim_board.bulk_read, IN, 64)))
    reader.start()
    reader.join(0.2)
    sim_board.abort_pipe(IN)
    reader.join(10)
    assert not reader.is_alive()
    assert raised[0].value.errno == 125  # ECANCELED


@pytest.mark.varnel_presets("board,board")
def test_a_waiting_transfer_lets_other_threads_run(sim_bus):
    # Board 0 waits in a read while the main thread loops 8 KB through board 1 and only then
    # sends board 0 its data: that works only if the waiting read let go of the GIL.
    first, second = (sim_bus.device(n) for n in (0, 1))
    for board in (first, second):
        board.download(varnel.firmware("bulkloop/bulkloop.hex"))
    sim_bus.set_nak_limit(0, 30)
    got = []
    reader = threading.Thread(target=lambda: got.append(read_exactly(first, 64)))
    reader.start()
    reader.join(0.1)
    data = os.urandom(8192)
    second.bulk_write(OUT, data)
    assert read_exactly(second, len(data)) == data
    assert reader.is_alive()
    first.bulk_write(OUT, b"\x5a" * 64)
    reader.join(10)
    assert got == [b"\x5a" * 64]


@pytest.mark.varnel_presets("board,board,board")
def test_program_all_gives_three_boards_distinct_serials(sim_bus, tmp_path):
    ledger = tmp_path / "ledger.sqlite"
    results = sim_bus.program_all(varnel.firmware("tolvane.bix"), ledger=ledger)
    assert sorted(r["device"] for r in results) == ["Vexa-0", "Vexa-1", "Vexa-2"]
    assert {r["status"] for r in results} == {"passed"}
    assert {r["verify"] for r in results} == {"ok"}
    serials = [r["serial"] for r in results]
    assert len(set(serials)) == 3 and all(len(s) == 10 for s in serials)
    assert len({r["record"] for r in results}) == 3
    # Each board carries its own serial once it boots from what was written.
    for result in results:
        sim_bus.power_cycle(result["device"])
        device = sim_bus.device(result["device"]).descriptors()["device"]
        assert device["iSerial_text"].endswith(result["serial"])
    # The ledger holds them: a second run draws three more, none repeated.
    again = sim_bus.program_all(varnel.firmware("tolvane.bix"), ledger=ledger)
    assert not set(serials) & {r["serial"] for r in again}
