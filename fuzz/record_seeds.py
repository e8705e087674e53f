#!/usr/bin/env python3
"""Records the fuzz targets' seed corpora (fuzz/corpus/<target>/) from the
cloud emulator's real answers and from tests/data.

Starts build/default/bin/cloud-emulator on a free port of 127.0.0.1 (plain
HTTP, a data folder of its own, the seed tree of tests/data/emulator/seed),
signs in to Google and to the Microsoft account service the way the plug-in
does, fetches the answers the plug-in reads, and writes each target's inputs
in the form its fuzz/<target>.cpp documents. Run once after a change to the
emulator's answers or to a target's input form: ./fuzz/record_seeds.py
"""
import hashlib
import http.client
import io
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EMULATOR = os.path.join(ROOT, "build/default/bin/cloud-emulator")
SEED_TREE = os.path.join(ROOT, "tests/data/emulator/seed")
CORPUS = os.path.join(ROOT, "fuzz/corpus")
CLIENT, SECRET, REDIRECT = "fuzz-client", "fuzz-secret", "http://127.0.0.1:8123"
EMAIL, PASSWORD = "ada@example.com", "ada-emulator"

corpus = {}  # target -> {name: bytes}


def keep(target, name, data):
    if not data:
        sys.exit(f"record_seeds: the emulator gave nothing for {target}/{name}")
    if isinstance(data, str):
        data = data.encode()
    corpus.setdefault(target, {})[name] = data


class Answer:
    def __init__(self, raw):
        class Sock:
            def makefile(self, *args, **kwargs):
                return io.BytesIO(raw)
        response = http.client.HTTPResponse(Sock())
        response.begin()
        self.status = response.status
        self.headers = response.getheaders()
        self.body = response.read()
        head = raw.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        self.fields = head.split("\r\n", 1)[1] + "\r\n" if "\r\n" in head else ""

    def header(self, name):
        return next((v for k, v in self.headers if k.lower() == name.lower()), None)

    def json(self):
        return json.loads(self.body)


class Emulator:
    def __init__(self):
        self.data = tempfile.mkdtemp(prefix="fuzz-seeds-")
        self.process = subprocess.Popen(
            [EMULATOR, "--http", "--port", "0", "--data", self.data, "--seed", SEED_TREE,
             "--client", f"{CLIENT},{SECRET},http://127.0.0.1,{REDIRECT}"],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("cloud-emulator ready "):
            sys.exit("record_seeds: the emulator did not start")
        ready = json.loads(line[len("cloud-emulator ready "):])
        self.base = ready["url"]
        self.port = int(self.base.rsplit(":", 1)[1])
        self.control = ready["controlToken"]
        self.tokens = {}

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        shutil.rmtree(self.data, ignore_errors=True)

    def send(self, method, path, headers=(), body=b"", record=None):
        """One request on a connection of its own; `record` names the router seed it becomes."""
        if isinstance(body, str):
            body = body.encode()
        lines = [f"{method} {path} HTTP/1.1", f"Host: 127.0.0.1:{self.port}", "Connection: close"]
        lines += [f"{k}: {v}" for k, v in headers]
        if body or method in ("POST", "PUT", "PATCH"):
            lines.append(f"Content-Length: {len(body)}")
        raw = ("\r\n".join(lines) + "\r\n\r\n").encode() + body
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            s.sendall(raw)
            chunks = []
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
        if record:
            text = raw
            for service, token in self.tokens.items():
                text = text.replace(token.encode(), f"FUZZ-{service.upper()}-TOKEN".encode())
            keep("emulator_router", record, text)
        return Answer(b"".join(chunks))

    def form(self, path, fields, record=None):
        return self.send("POST", path, [("Content-Type", "application/x-www-form-urlencoded")],
                         urllib.parse.urlencode(fields), record)


def answer_seed(reader, answer):
    """A drive_answers input: the reader in the low four bits, the status (200, 400, 403, 404) above."""
    status = {400: 1, 403: 2, 404: 3}.get(answer.status, 0)
    return bytes([reader | status << 4]) + answer.body


def form_fields(html, name):
    match = re.search(r'name="%s"[^>]*value="([^"]*)"' % name, html)
    return match.group(1) if match else ""


def sign_in_google(emu):
    verifier = "v" * 43
    challenge = __import__("base64").urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    query = urllib.parse.urlencode({"client_id": CLIENT, "redirect_uri": REDIRECT, "scope": "https://www.googleapis.com/auth/drive",
                                    "response_type": "code", "state": "st4te", "code_challenge": challenge,
                                    "code_challenge_method": "S256", "access_type": "offline", "prompt": "consent"})
    page = emu.send("GET", "/o/oauth2/v2/auth?" + query, record="google-authorize")
    html = page.body.decode()
    keep("web_forms", "google-sign-in", f"{emu.base}/o/oauth2/v2/auth?{query}\0/o/oauth2/auth/signin\0{html}")
    session = form_fields(html, "session")
    wrong = emu.form("/o/oauth2/auth/signin", {"session": session, "email": EMAIL, "password": "wrong"})
    keep("web_forms", "google-wrong-password", f"{emu.base}/o/oauth2/auth/signin\0consent\0{wrong.body.decode()}")
    consent = emu.form("/o/oauth2/auth/signin", {"session": session, "email": EMAIL, "password": PASSWORD},
                       record="google-sign-in")
    html = consent.body.decode()
    keep("web_forms", "google-consent", f"{emu.base}/o/oauth2/auth/signin\0/o/oauth2/auth/consent\0{html}")
    allowed = emu.form("/o/oauth2/auth/consent", {"session": form_fields(html, "session"), "decision": "allow"},
                       record="google-consent")
    location = allowed.header("Location")
    keep("signin_redirect", "google-code", f"{location}\0{REDIRECT}")
    target = location[len(REDIRECT):]
    target = target if target.startswith("/") else "/" + target  # what a browser asks for
    for name, path in (("code", target), ("favicon", "/favicon.ico"), ("other-state", target.replace("st4te", "other"))):
        keep("loopback_request", name, f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:8123\r\nAccept: text/html\r\n\r\n")
    keep("http_url", "google-redirect", location)
    code = urllib.parse.parse_qs(urllib.parse.urlparse(location).query)["code"][0]
    exchange = emu.form("/token", {"code": code, "client_id": CLIENT, "client_secret": SECRET, "redirect_uri": REDIRECT,
                                   "grant_type": "authorization_code", "code_verifier": verifier}, record="google-token")
    keep("drive_answers", "token-exchange", b"\0" + exchange.body)
    keep("header_lines", "token-answer", exchange.fields)
    tokens = exchange.json()
    refreshed = emu.form("/token", {"refresh_token": tokens["refresh_token"], "client_id": CLIENT, "client_secret": SECRET,
                                    "grant_type": "refresh_token"}, record="google-refresh")
    keep("drive_answers", "token-refresh", b"\1" + refreshed.body)
    refused = emu.form("/token", {"code": code, "client_id": CLIENT, "client_secret": SECRET, "redirect_uri": REDIRECT,
                                  "grant_type": "authorization_code"}, record="google-code-spent")
    keep("drive_answers", "token-refused", answer_seed(0, refused))
    # A second sign-in that the user declines.
    page = emu.send("GET", "/o/oauth2/v2/auth?" + query)
    consent = emu.form("/o/oauth2/auth/signin", {"session": form_fields(page.body.decode(), "session"), "email": EMAIL,
                                                 "password": PASSWORD})
    denied = emu.form("/o/oauth2/auth/consent", {"session": form_fields(consent.body.decode(), "session"), "decision": "deny"})
    keep("signin_redirect", "google-denied", f"{denied.header('Location')}\0{REDIRECT}")
    return tokens


def sign_in_live(emu):
    query = urllib.parse.urlencode({"client_id": CLIENT, "scope": "wl.skydrive wl.offline_access wl.skydrive_update",
                                    "response_type": "code", "redirect_uri": REDIRECT})
    page = emu.send("GET", "/oauth20_authorize.srf?" + query, record="live-authorize")
    html = page.body.decode()
    keep("web_forms", "live-sign-in", f"{emu.base}/oauth20_authorize.srf?{query}\0/ppsecure/post.srf\0{html}")
    consent = emu.form("/ppsecure/post.srf", {"session": form_fields(html, "session"), "email": EMAIL, "password": PASSWORD})
    html = consent.body.decode()
    keep("web_forms", "live-consent", f"{emu.base}/ppsecure/post.srf\0/ppsecure/consent.srf\0{html}")
    allowed = emu.form("/ppsecure/consent.srf", {"session": form_fields(html, "session"), "decision": "allow"})
    location = allowed.header("Location")
    keep("signin_redirect", "live-code", f"{location}\0{REDIRECT}")
    code = urllib.parse.parse_qs(urllib.parse.urlparse(location).query)["code"][0]
    token = emu.form("/oauth20_token.srf", {"client_id": CLIENT, "client_secret": SECRET, "redirect_uri": REDIRECT,
                                            "code": code, "grant_type": "authorization_code"}, record="live-token")
    keep("drive_answers", "onedrive-token", b"\7" + token.body)
    return token.json()


def record_drive(emu, access):
    bearer = [("Authorization", "Bearer " + access)]
    about = emu.send("GET", "/drive/v2/about", bearer, record="drive-about")
    keep("drive_answers", "about", b"\2" + about.body)
    keep("header_lines", "about-answer", about.fields)
    root = emu.send("GET", "/drive/v2/files/root", bearer, record="drive-root")
    keep("drive_answers", "root", b"\3" + root.body)
    children = emu.send("GET", "/drive/v2/files/root/children?maxResults=1", bearer, record="drive-children-page")
    keep("drive_answers", "children-page", b"\4" + children.body)
    keep("http_url", "next-link", children.json().get("nextLink", ""))
    last = emu.send("GET", "/drive/v2/files/root/children", bearer, record="drive-children")
    keep("drive_answers", "children-last-page", b"\4" + last.body)
    listing = emu.send("GET", "/drive/v2/files?q=" + urllib.parse.quote("'root' in parents and trashed = false"), bearer,
                       record="drive-files-list")
    keep("drive_answers", "files-list", b"\6" + listing.body)
    entries = []
    for item in listing.json()["items"]:
        record = emu.send("GET", "/drive/v2/files/" + item["id"], bearer)
        keep("drive_answers", "record-" + item["mimeType"].rsplit(".", 1)[-1].replace("/", "-"), b"\5" + record.body)
        for member in ("selfLink", "downloadUrl", "alternateLink"):
            if member in item:
                keep("http_url", f"{member}-{item['mimeType'].rsplit('/', 1)[-1]}", item[member])
        for member in ("modifiedDate", "createdDate"):
            keep("service_time", member, item[member])
        keep("temp_path", item["title"], item["title"])
        entry = f"{EMAIL} {item['selfLink']}/{item['title']}"
        keep("settings_store", "recent-" + item["title"], f"Google-Docs\\RecentFile\0{item['modifiedDate']}\0{entry}")
        entries.append(entry)
    media = emu.send("GET", "/drive/v2/files/" + listing.json()["items"][-1]["id"] + "?alt=media",
                     bearer + [("Range", "bytes=0-99")], record="drive-media-range")
    keep("header_lines", "media-answer", media.fields)
    keep("registry_names", "recent-entries", "\1" + "\n".join(entries))
    keep("registry_names", "sites", f"\0{1700000000}@{about.json()['user']['emailAddress']}\n1700000005@bob@example.com")
    missing = emu.send("GET", "/drive/v2/files/no-such-file", bearer, record="drive-missing-file")
    keep("drive_answers", "root-missing", answer_seed(3, missing))
    unauthorised = emu.send("GET", "/drive/v2/about", record="drive-no-token")
    keep("drive_answers", "about-refused", b"\2" + unauthorised.body)
    keep("auth_challenge", "bearer", unauthorised.header("WWW-Authenticate"))
    keep("header_lines", "refused-answer", unauthorised.fields)
    made = emu.send("POST", "/drive/v2/files", bearer + [("Content-Type", "application/json")],
                    json.dumps({"title": "fuzz.pdf", "mimeType": "application/pdf"}), record="drive-create")
    emu.send("PUT", "/upload/drive/v2/files/" + made.json()["id"] + "?uploadType=media",
             bearer + [("Content-Type", "application/pdf"), ("If-Match", made.json()["etag"])], b"%PDF-1.4\n%%EOF\n",
             record="drive-upload")


def record_live(emu, access):
    me = emu.send("GET", "/v5.0/me", [("Authorization", "Bearer " + access)], record="live-me")
    keep("drive_answers", "onedrive-profile", b"\x08" + me.body)
    keep("service_time", "updated-time", me.json().get("updated_time", ""))
    refused = emu.send("GET", "/v5.0/me", [("Authorization", "Bearer nothing")], record="live-me-refused")
    keep("drive_answers", "onedrive-profile-refused", b"\x08" + refused.body)


def record_sharepoint(emu):
    control = [("X-Emulator-Token", emu.control), ("Content-Type", "application/json")]
    emu.send("POST", "/_emulator/sharepoint/webs", control, json.dumps({"url": "/sites/team"}))
    for name, page in (("web", f"{emu.base}/sites/team/Shared%20Documents/a.pdf"), ("fault", "https://elsewhere.test/x")):
        envelope = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
                    '<soap:Body><WebUrlFromPageUrl xmlns="http://schemas.microsoft.com/sharepoint/soap/">'
                    f'<pageUrl>{page}</pageUrl></WebUrlFromPageUrl></soap:Body></soap:Envelope>')
        answer = emu.send("POST", "/sites/team/_vti_bin/Webs.asmx",
                          [("Content-Type", "text/xml; charset=utf-8"),
                           ("SOAPAction", '"http://schemas.microsoft.com/sharepoint/soap/WebUrlFromPageUrl"')],
                          envelope, record="sharepoint-" + name)
        keep("soap_xml", name, answer.body)
    # The web answer again with a document type that declares a local file
    # as an external entity (fuzz/soap_xml.cpp puts the file's address in).
    declared = re.sub(rb"^(<\?xml[^>]*\?>)?", lambda m: (m.group(0) or b"") +
                      b'<!DOCTYPE soap:Envelope [<!ENTITY local SYSTEM "FUZZ-MARKER-FILE">]>', corpus["soap_xml"]["web"], count=1)
    keep("soap_xml", "web-external-entity", re.sub(rb"(<WebUrlFromPageUrlResult>)", rb"\1&local;", declared, count=1))


def record_tests_data():
    # Account names as the registry stores them: "<stamp>@<key>".
    for name, value in (("site", f"1700000000@{EMAIL}"), ("site-folder", "1700000001@Reports/Archive")):
        keep("settings_store", name, f"Google-Docs\\Sites\0{value}\0sealed")
    for root, _, files in os.walk(SEED_TREE):
        for file in files:
            keep("temp_path", "seed-" + file, file)


def main():
    emu = Emulator()
    try:
        google = sign_in_google(emu)
        emu.tokens["google"] = google["access_token"]
        live = sign_in_live(emu)
        emu.tokens["live"] = live["access_token"]
        record_drive(emu, google["access_token"])
        record_live(emu, live["access_token"])
        record_sharepoint(emu)
    finally:
        emu.close()
    record_tests_data()
    for target, files in corpus.items():
        folder = os.path.join(CORPUS, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in files.items():
            safe = re.sub(r"[^A-Za-z0-9._-]", "_", name)[:80]
            with open(os.path.join(folder, safe), "wb") as out:
                out.write(data)
        print(f"{target}: {len(files)} seeds")


if __name__ == "__main__":
    main()
