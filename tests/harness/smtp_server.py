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
  --tls starttls|implicit
                        STARTTLS required before anything else (logins only inside TLS), or
                        TLS from the first byte. The certificate comes from a CA made at
                        start, written to OUT/ca.pem.
  --cert good|expired|wrongname
                        the server's certificate: valid for 127.0.0.1 and localhost, expired,
                        or valid only for mail.example.org
  --token USER:TOKEN    offer OAUTHBEARER and XOAUTH2 and accept this user with this token
  --xoauth2-only        with --token: offer XOAUTH2 alone (as Microsoft 365 does)

Everything received before TLS (all of it on a plain connection) is appended to
OUT/plain.bin.
"""

import argparse
import asyncio
import base64
import datetime
import email
import email.policy
import json
import logging
import os
import ssl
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


class BearerHandler(Handler):
    """Accepts one user with one OAuth2 token over OAUTHBEARER and XOAUTH2."""

    def __init__(self, recorder, user, token, **kwargs):
        super().__init__(recorder, **kwargs)
        self.user = user
        self.token = token

    async def auth_XOAUTH2(self, server, args):
        return await self._bearer(server, args, "XOAUTH2")

    async def auth_OAUTHBEARER(self, server, args):
        return await self._bearer(server, args, "OAUTHBEARER")

    async def _bearer(self, server, args, mechanism):
        if len(args) > 1:
            raw = base64.b64decode(args[1], validate=False)
        else:
            raw = await server.challenge_auth("", encode_to_b64=False)
        fields = raw.decode(errors="replace").split("\x01")
        user = token = ""
        for f in fields:
            if f.startswith("user="):
                user = f[5:]
            elif f.startswith("n,a="):
                user = f[4:].rstrip(",")
            elif f.startswith("auth=Bearer "):
                token = f[12:]
        ok = user == self.user and token == self.token
        self.recorder.event("AUTH %s %s %s" % (mechanism, "ok" if ok else "refused", user))
        if ok:
            return AuthResult(success=True, auth_data=user)
        # As hosted mail does: the reason as a challenge, answered by an empty line.
        await server.challenge_auth(json.dumps({"status": "401"}).encode(), encode_to_b64=True)
        return AuthResult(success=False, handled=False)


class RecordingSMTP(SMTP):
    def __init__(self, recorder, *args, record_plain=True, **kwargs):
        super().__init__(*args, **kwargs)
        self.recorder = recorder
        self.record_plain = record_plain

    def connection_made(self, transport):
        if self._original_transport is None:
            self.recorder.event("CONNECT")
        super().connection_made(transport)

    def data_received(self, data):
        if self.record_plain and self._tls_protocol is None:
            with open(os.path.join(self.recorder.out, "plain.bin"), "ab") as f:
                f.write(data)
        super().data_received(data)


def make_certificates(out, kind):
    """A CA (OUT/ca.pem) and a server certificate and key of the kind asked for."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID
    import ipaddress

    now = datetime.datetime.now(datetime.timezone.utc)
    day = datetime.timedelta(days=1)

    def name(cn):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = (x509.CertificateBuilder().subject_name(name("Test-CA Datensicherung"))
          .issuer_name(name("Test-CA Datensicherung")).public_key(ca_key.public_key())
          .serial_number(x509.random_serial_number())
          .not_valid_before(now - 60 * day).not_valid_after(now + 60 * day)
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                         critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    if kind == "wrongname":
        names = [x509.DNSName("mail.example.org")]
        cn = "mail.example.org"
    else:
        names = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
        cn = "localhost"
    start, end = (now - 30 * day, now - day) if kind == "expired" else (now - day, now + 30 * day)
    cert = (x509.CertificateBuilder().subject_name(name(cn)).issuer_name(ca.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(end)
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))
    paths = {n: os.path.join(out, n) for n in ("ca.pem", "server.pem", "server.key")}
    with open(paths["ca.pem"], "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(paths["server.pem"], "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(paths["server.key"], "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(paths["server.pem"], paths["server.key"])
    return context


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
    parser.add_argument("--tls", choices=("starttls", "implicit"))
    parser.add_argument("--cert", choices=("good", "expired", "wrongname"), default="good")
    parser.add_argument("--token")
    parser.add_argument("--xoauth2-only", action="store_true")
    args = parser.parse_args()
    # The warnings about AUTH without TLS are expected on loopback.
    warnings.filterwarnings("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    os.makedirs(args.out, exist_ok=True)
    recorder = Recorder(args.out)

    context = make_certificates(args.out, args.cert) if args.tls else None
    if args.silent:
        factory = lambda: Silent(recorder)
    else:
        kwargs = {"hostname": "test.local", "record_plain": args.tls != "implicit"}
        if args.auth:
            user, _, password = args.auth.partition(":")
            kwargs.update(auth_required=True, auth_require_tls=False,
                          authenticator=authenticator_for(recorder, user, password))
        if args.token:
            kwargs.update(auth_required=True, auth_require_tls=False)
            if args.xoauth2_only:
                kwargs.update(auth_exclude_mechanism=["OAUTHBEARER", "LOGIN", "PLAIN"])
        if args.tls == "starttls":
            # Nothing but EHLO before STARTTLS, and logins only inside TLS.
            kwargs.update(tls_context=context, require_starttls=True, auth_require_tls=True)

        def make_handler():
            options = {"stall_data": args.stall_data, "no_ehlo": args.no_ehlo}
            if args.token:
                user, _, token = args.token.partition(":")
                return BearerHandler(recorder, user, token, **options)
            return Handler(recorder, **options)

        factory = lambda: RecordingSMTP(recorder, make_handler(), **kwargs)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        factory, host="127.0.0.1", port=0, ssl=context if args.tls == "implicit" else None))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
