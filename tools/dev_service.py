#!/usr/bin/python3
"""A development stand-in for the Tanrel service, for the demo and the end-to-end tests.

It serves on 127.0.0.1 only:
  GET  /cli/login    the portal: signs the user in at once and sends the browser to the
                     loopback callback with a code and the same state (--button shows a page
                     with a button instead)
  POST /cli/tokens   checks the PKCE verifier against the challenge it saw, or accepts the
                     one-time code it printed at start, and answers one token per permission
                     set, each encrypted to the request's public key with jwcrypto
  POST /sts/         a minimal STS: AssumeRoleWithWebIdentity (only for a token it issued and
                     the role it was issued for) and GetCallerIdentity

    dev_service.py [--config FILE] [--port N] [--button] [--reusable-code] [--ready-file FILE]

It prints "listening on http://127.0.0.1:PORT" and "one-time code: CODE" when ready.
"""
import argparse
import base64
import hashlib
import hmac
import html
import json
import os
import secrets
import sys
import tempfile
import threading
import time
import urllib.parse
from datetime import datetime, timedelta, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_token import encrypt  # noqa: E402

DEFAULT_CONFIG = {
    "org": "acme",
    "email": "ann.lee@example.com",
    "region": "eu-west-1",
    "permissionSets": [
        {"accountId": "111111111111", "accountName": "Prod", "permissionSet": "Admin"},
        {"accountId": "222222222222", "accountName": "Dev", "permissionSet": "Admin"},
        {"accountId": "222222222222", "accountName": "Dev", "permissionSet": "ReadOnly"},
    ],
}
MAX_BODY = 1 << 20


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def slug(text):
    out, dash = [], False
    for ch in text.lower():
        if ch.isascii() and ch.isalnum():
            out.append(ch)
            dash = False
        elif not dash:
            out.append("-")
            dash = True
    return "".join(out).strip("-")


class Service:
    def __init__(self, config, button, reusable):
        self.config = config
        self.reusable = reusable
        self.button = button
        self.lock = threading.Lock()
        self.codes = {}          # browser code -> challenge
        self.one_time = secrets.token_urlsafe(12)
        self.issued = {}         # web-identity token -> (role ARN, e-mail)
        self.sessions = {}       # access key id -> assumed-role ARN, account, session name

    def profiles(self):
        org = self.config["org"]
        for p in self.config["permissionSets"]:
            name = p.get("name") or "-".join([org, slug(p.get("accountName") or p["accountId"]), slug(p["permissionSet"])])
            role = p.get("role") or "tanrel-" + slug(p["permissionSet"])
            yield p, name, "arn:aws:iam::%s:role/%s" % (p["accountId"], role)


class Handler(BaseHTTPRequestHandler):
    service = None
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("dev-service: " + fmt % args + "\n")

    def answer(self, status, body, content_type="application/json"):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def refuse(self, status, message):
        self.answer(status, json.dumps({"error": message}))

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            raise ValueError("request body too large")
        return self.rfile.read(length)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/cli/login":
            return self.answer(404, "not found\n", "text/plain")
        query = urllib.parse.parse_qs(url.query)
        try:
            challenge, port, state = query["challenge"][0], int(query["port"][0]), query["state"][0]
        except (KeyError, ValueError):
            return self.answer(400, "the sign-in address needs challenge, port and state\n", "text/plain")
        if not 0 < port < 65536:
            return self.answer(400, "the port is out of range\n", "text/plain")
        code = secrets.token_urlsafe(24)
        with self.service.lock:
            self.service.codes[code] = challenge
        target = "http://127.0.0.1:%d/callback?%s" % (port, urllib.parse.urlencode({"code": code, "state": state}))
        if self.service.button:
            page = ('<!doctype html><title>Tanrel</title><p>Signed in as %s.</p>'
                    '<a id="continue" href="%s">Continue to tanrel</a>'
                    % (html.escape(self.service.config["email"]), html.escape(target)))
            return self.answer(200, page, "text/html; charset=utf-8")
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        try:
            body = self.read_body()
        except ValueError as e:
            return self.refuse(413, str(e))
        path = urllib.parse.urlsplit(self.path).path
        if path == "/cli/tokens":
            return self.tokens(body)
        if path.rstrip("/") == "/sts":
            return self.sts(urllib.parse.parse_qs(body.decode("utf-8", "replace")))
        return self.refuse(404, "no such address: " + path)

    def tokens(self, body):
        try:
            request = json.loads(body)
            code, verifier, key = request["code"], request["verifier"], request["publicKey"]
            if set(key) != {"kty", "crv", "x", "y"}:
                return self.refuse(400, "the public key must have exactly kty, crv, x and y")
        except (ValueError, KeyError, TypeError):
            return self.refuse(400, "the request is not a token request")
        svc = self.service
        with svc.lock:
            if verifier:
                challenge = svc.codes.pop(code, None)
                expected = b64url(hashlib.sha256(verifier.encode()).digest())
                if challenge is None or not hmac.compare_digest(challenge, expected):
                    return self.refuse(403, "This sign-in code is not valid. Run tanrel login again.")
            elif svc.one_time is None or not hmac.compare_digest(code, svc.one_time):
                return self.refuse(403, "This code is not valid. Copy a new one from Access keys.")
            elif not svc.reusable:
                svc.one_time = None
        cfg = svc.config
        expires = datetime.now(timezone.utc) + timedelta(hours=8)
        profiles = []
        for p, name, role_arn in svc.profiles():
            claims = {"iss": "http://127.0.0.1", "sub": cfg["email"], "aud": "sts.amazonaws.com",
                      "exp": int(expires.timestamp()), "role": role_arn, "jti": secrets.token_hex(8)}
            token = ".".join([b64url(b'{"alg":"none","typ":"JWT"}'), b64url(json.dumps(claims).encode()),
                              b64url(secrets.token_bytes(16))])
            with svc.lock:
                svc.issued[token] = (role_arn, cfg["email"])
            profiles.append({"name": name, "accountId": p["accountId"], "accountName": p.get("accountName", ""),
                             "permissionSet": p["permissionSet"], "roleArn": role_arn,
                             "token": encrypt(key, token.encode(), {"zip": "DEF"} if len(profiles) % 2 else {}),
                             "expiresAt": expires.strftime("%Y-%m-%dT%H:%M:%SZ")})
        self.answer(200, json.dumps({"tanrelOrg": cfg["org"], "email": cfg["email"], "region": cfg["region"],
                                     "profiles": profiles}))

    def sts_error(self, status, code, message):
        self.answer(status, '<ErrorResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/"><Error>'
                    "<Type>Sender</Type><Code>%s</Code><Message>%s</Message></Error></ErrorResponse>"
                    % (code, html.escape(message)), "text/xml")

    def sts(self, form):
        action = (form.get("Action") or [""])[0]
        svc = self.service
        if action == "AssumeRoleWithWebIdentity":
            token = (form.get("WebIdentityToken") or [""])[0]
            role = (form.get("RoleArn") or [""])[0]
            session = (form.get("RoleSessionName") or [""])[0]
            with svc.lock:
                issued = svc.issued.get(token)
            if issued is None:
                return self.sts_error(400, "InvalidIdentityToken", "The token was not issued by this service.")
            if issued[0] != role:
                return self.sts_error(403, "AccessDenied", "The token was not issued for " + role)
            account, role_name = role.split(":")[4], role.split("/")[-1]
            assumed = "arn:aws:sts::%s:assumed-role/%s/%s" % (account, role_name, session)
            key_id = "ASIA" + secrets.token_hex(8).upper()
            with svc.lock:
                svc.sessions[key_id] = (assumed, account, session)
            expiration = (datetime.now(timezone.utc) + timedelta(hours=1)).strftime("%Y-%m-%dT%H:%M:%SZ")
            return self.answer(200, (
                '<AssumeRoleWithWebIdentityResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/">'
                "<AssumeRoleWithWebIdentityResult><Credentials><AccessKeyId>%s</AccessKeyId>"
                "<SecretAccessKey>%s</SecretAccessKey><SessionToken>%s</SessionToken>"
                "<Expiration>%s</Expiration></Credentials><SubjectFromWebIdentityToken>%s</SubjectFromWebIdentityToken>"
                "<AssumedRoleUser><Arn>%s</Arn><AssumedRoleId>AROA%s:%s</AssumedRoleId></AssumedRoleUser>"
                "<Audience>sts.amazonaws.com</Audience></AssumeRoleWithWebIdentityResult>"
                "<ResponseMetadata><RequestId>%s</RequestId></ResponseMetadata></AssumeRoleWithWebIdentityResponse>"
            ) % (key_id, secrets.token_hex(20), secrets.token_hex(32), expiration, html.escape(issued[1]),
                 html.escape(assumed), account, html.escape(session), secrets.token_hex(8)), "text/xml")
        if action == "GetCallerIdentity":
            auth = self.headers.get("Authorization", "")
            key_id = auth.split("Credential=")[1].split("/")[0] if "Credential=" in auth else ""
            with svc.lock:
                session = svc.sessions.get(key_id)
            if session is None:
                return self.sts_error(403, "InvalidClientTokenId", "The security token included in the request is invalid.")
            return self.answer(200, (
                '<GetCallerIdentityResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/"><GetCallerIdentityResult>'
                "<Arn>%s</Arn><UserId>AROA:%s</UserId><Account>%s</Account></GetCallerIdentityResult>"
                "<ResponseMetadata><RequestId>%s</RequestId></ResponseMetadata></GetCallerIdentityResponse>"
            ) % (html.escape(session[0]), html.escape(session[2]), session[1], secrets.token_hex(8)), "text/xml")
        return self.sts_error(400, "InvalidAction", "Unsupported action: " + action)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--config", help="JSON file with org, email, region and permissionSets")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--button", action="store_true", help="show a page with a button instead of redirecting")
    parser.add_argument("--reusable-code", action="store_true", help="accept the printed code more than once")
    parser.add_argument("--ready-file", help="write the base address here when listening")
    args = parser.parse_args()
    config = dict(DEFAULT_CONFIG)
    if args.config:
        with open(args.config) as f:
            config.update(json.load(f))
    Handler.service = Service(config, args.button, args.reusable_code)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    base = "http://127.0.0.1:%d" % server.server_address[1]
    print("listening on " + base, flush=True)
    print("one-time code: " + Handler.service.one_time, flush=True)
    if args.ready_file:
        # A file of our own beside the ready file, renamed over it whole.
        fd, tmp = tempfile.mkstemp(prefix=os.path.basename(args.ready_file) + ".",
                                   dir=os.path.dirname(os.path.abspath(args.ready_file)))
        with os.fdopen(fd, "w") as f:
            f.write(base + "\n" + Handler.service.one_time + "\n")
        os.replace(tmp, args.ready_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
