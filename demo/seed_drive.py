#!/usr/bin/env python3
"""Fills a running cloud emulator with the demo's Drive: real PDFs in a few
folders, made through the emulator's control API, whose names, dates and
sizes each put them in another order, so that every column sort of the
browse dialog shows a change.

    seed_drive.py READY_JSON EMAIL

READY_JSON is the object of the emulator's ready line. Prints one line per
file made, "<id> <path>", for the demo to find them again."""
import base64
import json
import ssl
import sys
import urllib.request

# (path, pages, days before today it was last changed). Folders end in "/".
# In the root: by name Budget < Contract < Welcome, by date Welcome < Contract
# < Budget, by size Budget < Welcome < Contract.
CONTENT = [
    ("Reports/", 0, 320),
    ("Reports/Archive/", 0, 300),
    ("Reports/Archive/2025 summary.pdf", 2, 280),
    ("Reports/Archive/Minutes March.pdf", 1, 250),
    ("Welcome.pdf", 2, 200),
    ("Reports/Quarterly report.pdf", 3, 150),
    ("Contract draft.pdf", 4, 90),
    ("Reports/Annual review.pdf", 1, 60),
    ("Budget 2026.pdf", 1, 30),
]


def make_pdf(title, pages):
    """A small PDF of `pages` pages, each with the title and its number in Helvetica."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for n in range(1, pages + 1):
        text = "BT /F1 28 Tf 72 700 Td (%s) Tj 0 -40 Td /F1 14 Tf (Page %d of %d) Tj ET" % (title, n, pages)
        lines = "".join(" 0 -%d Td (Line %d of the sample content.) Tj" % (14, i) for i in range(1, 37))
        text = text.replace(" ET", lines + " ET")
        stream = text.encode("latin-1")
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
        content = len(objects)
        objects.append(
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
            b"/Contents %d 0 R >>" % content
        )
        kids.append(len(objects))
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), pages)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


class Control:
    def __init__(self, ready):
        self.url = ready["url"]
        self.token = ready["controlToken"]
        self.tls = ssl.create_default_context(cafile=ready["ca"])

    def post(self, path, body):
        request = urllib.request.Request(
            self.url + "/_emulator/" + path,
            data=json.dumps(body).encode(),
            headers={"Content-Type": "application/json", "X-Emulator-Token": self.token},
            method="POST",
        )
        with urllib.request.urlopen(request, context=self.tls, timeout=30) as answer:
            return json.loads(answer.read() or b"{}")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: seed_drive.py READY_JSON EMAIL")
    control = Control(json.loads(sys.argv[1]))
    email = sys.argv[2]
    ids = {"": "root"}
    now = 0  # days before today the emulator's clock stands at
    for path, pages, days in CONTENT:
        # Each file gets its date from the emulator's clock: set it back to that day.
        control.post("clock", {"advance_seconds": (now - days) * 86400})
        now = days
        parent, _, name = path.rstrip("/").rpartition("/")
        body = {"owner": email, "title": name, "parent": ids[parent]}
        if path.endswith("/"):
            body["folder"] = True
        else:
            body["mimeType"] = "application/pdf"
            body["content_base64"] = base64.b64encode(make_pdf(name[:-4], pages)).decode()
        made = control.post("files", body)
        ids[path.rstrip("/")] = made["id"]
        print(made["id"], path)
    control.post("clock", {"advance_seconds": now * 86400})


if __name__ == "__main__":
    main()
