"""A mouse for a wlroots compositor (sway) that has no input devices, as a headless one has:
a Wayland client that makes a virtual pointer (zwlr_virtual_pointer_v1) and moves and clicks
it. The compositor takes its events as a real mouse's: it focuses and raises what is clicked,
and sends the click to the window under the pointer, Xwayland's windows included.

Spoken in the Wayland wire protocol itself (a message is the object's id, its length and opcode,
then its arguments in 32-bit words), which needs no bindings and no protocol files.
"""
import os
import socket
import struct
import time

from desktop_session import Failure

DISPLAY_ID, REGISTRY_ID = 1, 2
BUTTON_LEFT = 0x110  # BTN_LEFT of linux/input-event-codes.h
PRESSED, RELEASED = 1, 0


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


class VirtualPointer:
    """A pointer on the compositor of `env` (WAYLAND_DISPLAY in XDG_RUNTIME_DIR), which stays
    one of the seat's devices until close()."""

    def __init__(self, env, timeout=10.0):
        path = os.path.join(env["XDG_RUNTIME_DIR"], env.get("WAYLAND_DISPLAY", "wayland-0"))
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.settimeout(timeout)
        self.socket.connect(path)
        self.buffer = b""
        self.next_id = 3
        self.globals = {}
        self._send(DISPLAY_ID, 1, struct.pack("<I", REGISTRY_ID))  # wl_display.get_registry
        self.sync()
        manager = self._bind("zwlr_virtual_pointer_manager_v1", 1)
        self.pointer = self._new_id()
        # create_virtual_pointer(seat: none, the compositor's default, id)
        self._send(manager, 0, struct.pack("<II", 0, self.pointer))
        self.sync()

    def close(self):
        self._send(self.pointer, 8, b"")  # destroy
        self.sync()
        self.socket.close()

    def move_to(self, x, y, extent):
        """To `x`, `y` of the layout whose size is `extent`, the outputs' box."""
        width, height = extent
        self._send(self.pointer, 1, struct.pack("<IIIII", self._time(), x, y, width, height))
        self._send(self.pointer, 4, b"")  # frame
        self.sync()

    def click(self, x, y, extent):
        self.move_to(x, y, extent)
        for state in (PRESSED, RELEASED):
            time.sleep(0.05)
            self._send(self.pointer, 2, struct.pack("<III", self._time(), BUTTON_LEFT, state))
            self._send(self.pointer, 4, b"")
            self.sync()

    def sync(self):
        """Once the compositor has handled every request sent so far."""
        callback = self._new_id()
        self._send(DISPLAY_ID, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            sender, opcode, body = self._receive()
            if sender == callback:
                return
            if sender == DISPLAY_ID and opcode == 0:  # wl_display.error
                _, code, length = struct.unpack_from("<III", body)
                raise Failure(f"the compositor refused the virtual pointer: {code} "
                              f"{body[12:12 + length - 1].decode(errors='replace')}")
            if sender == REGISTRY_ID and opcode == 0:  # wl_registry.global
                name, length = struct.unpack_from("<II", body)
                interface = body[8:8 + length - 1].decode()
                (version,) = struct.unpack_from("<I", body, 8 + length + (-length % 4))
                self.globals[interface] = (name, version)

    def _bind(self, interface, version):
        if interface not in self.globals:
            raise Failure(f"the compositor offers no {interface}")
        name, _ = self.globals[interface]
        bound = self._new_id()
        self._send(REGISTRY_ID, 0, struct.pack("<I", name) + _string(interface)
                   + struct.pack("<II", version, bound))
        return bound

    def _new_id(self):
        self.next_id += 1
        return self.next_id - 1

    @staticmethod
    def _time():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def _send(self, sender, opcode, body):
        self.socket.sendall(struct.pack("<II", sender, (8 + len(body)) << 16 | opcode) + body)

    def _receive(self):
        while True:
            if len(self.buffer) >= 8:
                sender, size_opcode = struct.unpack_from("<II", self.buffer)
                size = size_opcode >> 16
                if len(self.buffer) >= size:
                    body = self.buffer[8:size]
                    self.buffer = self.buffer[size:]
                    return sender, size_opcode & 0xFFFF, body
            received = self.socket.recv(4096)
            if not received:
                raise Failure("the compositor closed the connection")
            self.buffer += received
