#!/usr/bin/env python3
"""SMTP server on loopback for the mail tests.

Listens on a free port of 127.0.0.1 and prints "PORT <n>" once it accepts connections.
Every received message lands in OUT as msg-<n>.eml (as received) and msg-<n>.json (the
envelope and the message as Python's email package reads it, attachments decoded into
msg-<n>-att-<i>.bin). OUT/events.txt records the session: CONNECT, EHLO, HELO, AUTH, QUIT.

  --auth USER:PASSWORD  require AUTH LOGIN with these credentials
  --silent              accept connections and never answer
  --stall-data          take the message but never confirm it
  --no-ehlo             refuse EHLO, so that clients fall back to HELO
"""

import argparse
import asyncio
import email
import email.policy
import json
import logging
import os
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Recorder:
    def __init__(self, out):
        self.out = out
        self.count = 0

    def event(self, text):
        with open(os.path.join(self.out, "events.txt"), "a", encoding="utf-8") as f:
            f.write(text + "\n")

    def store(self, envelope):
        self.count += 1
        stem = os.path.join(self.out, "msg-%d" % self.count)
        raw = envelope.original_content or envelope.content
        with open(stem + ".eml", "wb") as f:
            f.write(raw)
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body = msg.get_body(preferencelist=("plain",))
        text = body.get_content() if body is not None else ""
        attachments = []
        for i, part in enumerate(msg.iter_attachments()):
            path = "%s-att-%d.bin" % (stem, i)
            with open(path, "wb") as f:
                f.write(part.get_payload(decode=True))
            attachments.append({"filename": part.get_filename(), "file": path,
                                "content_type": part.get_content_type()})
        info = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "headers": {k: str(v) for k, v in msg.items()},
            "header_names": [k for k, _ in msg.items()],
            "charset": body.get_content_charset() if body is not None else None,
            "body_lines": text.replace("\r\n", "\n").split("\n"),
            "attachments": attachments,
        }
        with open(stem + ".json", "w", encoding="utf-8") as f:
            json.dump(info, f, ensure_ascii=False, indent=1)


class Handler:
    def __init__(self, recorder, stall_data=False, no_ehlo=False):
        self.recorder = recorder
        self.stall_data = stall_data
        self.no_ehlo = no_ehlo

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.recorder.event("EHLO " + hostname)
        if self.no_ehlo:
            session.extended_smtp = False
            return ["502 EHLO not implemented"]
        session.host_name = hostname
        return responses

    async def handle_HELO(self, server, session, envelope, hostname):
        self.recorder.event("HELO " + hostname)
        session.host_name = hostname
        return "250 {}".format(server.hostname)

    async def handle_QUIT(self, server, session, envelope):
        self.recorder.event("QUIT")
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        if self.stall_data:
            self.recorder.event("DATA stalled")
            await asyncio.sleep(3600)
        self.recorder.store(envelope)
        return "250 OK"


class RecordingSMTP(SMTP):
    def __init__(self, recorder, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.recorder = recorder

    def connection_made(self, transport):
        self.recorder.event("CONNECT")
        super().connection_made(transport)


class Silent(asyncio.Protocol):
    def __init__(self, recorder):
        self.recorder = recorder

    def connection_made(self, transport):
        self.recorder.event("CONNECT")
        self.transport = transport  # keep it open, say nothing


def authenticator_for(recorder, user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        login = auth_data.login.decode(errors="replace") if isinstance(auth_data, LoginPassword) else ""
        recorder.event("AUTH %s %s %s" % (mechanism, "ok" if ok else "refused", login))
        # A refusal must not be "handled", or aiosmtpd sends no reply at all.
        return AuthResult(success=ok, handled=False)
    return authenticate


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--auth")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--stall-data", action="store_true")
    parser.add_argument("--no-ehlo", action="store_true")
    args = parser.parse_args()
    # The warnings about AUTH without TLS are expected on loopback.
    warnings.filterwarnings("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    os.makedirs(args.out, exist_ok=True)
    recorder = Recorder(args.out)

    if args.silent:
        factory = lambda: Silent(recorder)
    else:
        kwargs = {"hostname": "test.local"}
        if args.auth:
            user, _, password = args.auth.partition(":")
            kwargs.update(auth_required=True, auth_require_tls=False,
                          authenticator=authenticator_for(recorder, user, password))
        factory = lambda: RecordingSMTP(recorder, Handler(recorder, args.stall_data, args.no_ehlo), **kwargs)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
