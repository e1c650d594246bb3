"""Synchronous obs-websocket 5.x client (RPC version 1).

python3-websockets 10.4 only offers asyncio, so each client owns a private event
loop that runs only while a call waits. Events that arrive meanwhile are kept in
order and can be awaited with wait_event().
"""

import asyncio
import base64
import collections
import hashlib
import itertools
import json
import time

import websockets

RPC_VERSION = 1

OP_HELLO = 0
OP_IDENTIFY = 1
OP_IDENTIFIED = 2
OP_EVENT = 5
OP_REQUEST = 6
OP_REQUEST_RESPONSE = 7

# Event subscription bits (obs-websocket's EventSubscription enum).
EVENTS_NONE = 0
EVENTS_GENERAL = 1 << 0
EVENTS_CONFIG = 1 << 1
EVENTS_SCENES = 1 << 2
EVENTS_INPUTS = 1 << 3
EVENTS_TRANSITIONS = 1 << 4
EVENTS_FILTERS = 1 << 5
EVENTS_OUTPUTS = 1 << 6
EVENTS_SCENE_ITEMS = 1 << 7
EVENTS_MEDIA_INPUTS = 1 << 8
EVENTS_VENDORS = 1 << 9
EVENTS_UI = 1 << 10
EVENTS_ALL = (1 << 11) - 1

# The whole-scene screenshot of a large canvas is several MiB of base64.
MAX_MESSAGE_BYTES = 64 * 1024 * 1024


class ObsError(Exception):
    """The connection failed or OBS answered something the protocol does not allow."""


class ObsRequestError(ObsError):
    """OBS refused a request; code is the obs-websocket RequestStatus code."""

    def __init__(self, request_type, code, comment):
        super().__init__(f"{request_type} failed with code {code}: {comment or 'no comment'}")
        self.request_type = request_type
        self.code = code
        self.comment = comment


def authentication_string(password, salt, challenge):
    secret = base64.b64encode(hashlib.sha256((password + salt).encode()).digest())
    return base64.b64encode(hashlib.sha256(secret + challenge.encode()).digest()).decode()


class ObsClient:
    """One identified session with OBS.

    client = ObsClient(port, password)
    client.call("GetVersion") -> responseData dict (empty when OBS sends none)
    """

    def __init__(self, port, password=None, host="127.0.0.1", timeout=30.0, event_subscriptions=EVENTS_NONE):
        self.timeout = timeout
        self._loop = asyncio.new_event_loop()
        self._ids = itertools.count(1)
        self._events = collections.deque()
        self._socket = None
        self._call = None  # the task of the latest call
        try:
            self._run(self._connect(host, port, password, event_subscriptions), timeout)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self._loop.is_closed():
            return
        try:
            self._abandon_interrupted_call()
            if self._socket is not None:
                self._run(self._socket.close(), 5.0)
        except Exception:
            pass
        finally:
            self._socket = None
            self._finish_loop()

    def _abandon_interrupted_call(self):
        # A signal (Ctrl+C in the demo) can leave run_until_complete while its call
        # still waits; that task must end here, or its failure is reported at exit.
        if self._call is not None and not self._call.done():
            self._call.cancel()
            self._loop.run_until_complete(asyncio.gather(self._call, return_exceptions=True))
        self._call = None

    def _finish_loop(self):
        # The protocol keeps background tasks; they must end before the loop closes.
        pending = [task for task in asyncio.all_tasks(self._loop) if not task.done()]
        for task in pending:
            task.cancel()
        if pending:
            self._loop.run_until_complete(asyncio.gather(*pending, return_exceptions=True))
        self._loop.run_until_complete(self._loop.shutdown_asyncgens())
        self._loop.close()

    def call(self, request_type, data=None, timeout=None):
        """Sends one request and returns its responseData; raises ObsRequestError on refusal."""
        request_id = str(next(self._ids))
        message = {"requestType": request_type, "requestId": request_id}
        if data is not None:
            message["requestData"] = data
        response = self._run(self._request(message), timeout or self.timeout)
        status = response.get("requestStatus", {})
        if not status.get("result"):
            raise ObsRequestError(request_type, status.get("code"), status.get("comment"))
        return response.get("responseData") or {}

    def wait_event(self, event_type, predicate=None, timeout=None):
        """Returns the eventData of the first matching event, received earlier or within timeout.

        Needs the event's category in event_subscriptions. Earlier non-matching events are kept.
        """
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            for index, event in enumerate(self._events):
                if event["eventType"] == event_type and (predicate is None or predicate(event.get("eventData", {}))):
                    del self._events[index]
                    return event.get("eventData", {})
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError(f"no {event_type} event within the time bound")
            try:
                self._run(self._receive_one(), remaining)
            except TimeoutError:
                pass

    def drain_events(self):
        """Every event received so far, oldest first; clears the buffer."""
        events = list(self._events)
        self._events.clear()
        return events

    def _run(self, coroutine, timeout):
        self._call = self._loop.create_task(asyncio.wait_for(coroutine, timeout))
        try:
            return self._loop.run_until_complete(self._call)
        except asyncio.TimeoutError as error:
            raise TimeoutError(f"OBS did not answer within {timeout:.0f} s") from error
        except websockets.exceptions.ConnectionClosed as error:
            raise ObsError(f"connection to OBS closed: {error}") from error

    async def _connect(self, host, port, password, event_subscriptions):
        self._socket = await websockets.connect(
            f"ws://{host}:{port}", subprotocols=["obswebsocket.json"], max_size=MAX_MESSAGE_BYTES,
            ping_interval=None, open_timeout=None, close_timeout=5)
        hello = await self._receive_op(OP_HELLO)
        identify = {"rpcVersion": RPC_VERSION, "eventSubscriptions": event_subscriptions}
        auth = hello.get("authentication")
        if auth:
            if password is None:
                raise ObsError("OBS requires a password and none was given")
            identify["authentication"] = authentication_string(password, auth["salt"], auth["challenge"])
        await self._send(OP_IDENTIFY, identify)
        await self._receive_op(OP_IDENTIFIED)

    async def _send(self, op, data):
        await self._socket.send(json.dumps({"op": op, "d": data}))

    async def _receive(self):
        message = json.loads(await self._socket.recv())
        if not isinstance(message, dict) or "op" not in message:
            raise ObsError(f"not an obs-websocket message: {message!r}")
        return message

    async def _receive_one(self):
        message = await self._receive()
        if message["op"] == OP_EVENT:
            self._events.append(message["d"])

    async def _receive_op(self, op):
        while True:
            message = await self._receive()
            if message["op"] == op:
                return message["d"]
            if message["op"] == OP_EVENT:
                self._events.append(message["d"])
                continue
            raise ObsError(f"expected op {op}, got {message!r}")

    async def _request(self, message):
        await self._send(OP_REQUEST, message)
        while True:
            response = await self._receive_op(OP_REQUEST_RESPONSE)
            if response.get("requestId") == message["requestId"]:
                return response
