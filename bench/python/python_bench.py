"""Speed of the Python package on simulated boards.

A Get Device Desc from Python against the same request made by C++ alone, on one handle
(processor time per call), and two boards looping 8 KB each from two Python threads against
one board from one thread (real time): with the GIL released while a request waits, the two
threads overlap.
"""

import os
import threading
import time

import varnel

CALLS = 20000
LOOPS = 40
ROUNDS = 5
IN, OUT = 0, 1


def best(measure):
    return min(measure() for _ in range(ROUNDS))


def per_call_from_cpp(board):
    start = time.process_time()
    varnel._varnel._repeat_device_descriptor(board, CALLS)
    return (time.process_time() - start) / CALLS


def per_call_from_python(board):
    start = time.process_time()
    for _ in range(CALLS):
        board.device_descriptor()
    return (time.process_time() - start) / CALLS


def loop_8k(board):
    data = os.urandom(8192)
    for _ in range(LOOPS):
        board.bulk_write(OUT, data)
        back = b""
        while len(back) < len(data):
            back += board.bulk_read(IN, len(data) - len(back))
        assert back == data


def boards_from_threads(boards):
    threads = [threading.Thread(target=loop_8k, args=(board,)) for board in boards]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start


def main():
    with varnel.open(presets="board,board") as bus:
        board = bus.device(0)
        cpp = best(lambda: per_call_from_cpp(board))
        python = best(lambda: per_call_from_python(board))
        print(f"Get Device Desc: {cpp * 1e6:.2f} us from C++, {python * 1e6:.2f} us from Python (processor time)")

        boards = [bus.device(n) for n in (0, 1)]
        for each in boards:
            each.download(varnel.firmware("bulkloop/bulkloop.hex"))
        one = best(lambda: boards_from_threads(boards[:1]))
        two = best(lambda: boards_from_threads(boards))
        print(f"{LOOPS} loops of 8 KB: {one:.3f} s on one board, {two:.3f} s on two boards from two threads")

    print(f"ratio python_call_over_cpp {python / cpp:.2f} goal<=2")
    print(f"ratio python_two_threads_over_one {two / one:.2f} goal<=1.3")


if __name__ == "__main__":
    main()
