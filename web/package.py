#!/usr/bin/env python3
"""Lays out the browser game for serving: every file named by its content (the page itself aside),
a .gz beside each, and the page written with the names, sizes and hashes it loads.

Usage: package.py BUILD_DIR WEB_SOURCE_DIR DIST_DIR
"""
import gzip
import hashlib
import json
import os
import shutil
import sys


def hashed_copy(src, dist, stem, ext):
    with open(src, "rb") as f:
        content = f.read()
    digest = hashlib.sha256(content).hexdigest()
    name = f"{stem}.{digest[:12]}{ext}"
    write(os.path.join(dist, name), content)
    return {"name": name, "size": len(content), "sha256": digest}


def write(path, content):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(content)
    os.replace(tmp, path)
    # mtime 0: the same build writes the same .gz
    with open(tmp, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as gz:
        gz.write(content)
    os.replace(tmp, path + ".gz")


def main():
    build, source, dist = sys.argv[1:4]
    if os.path.isdir(dist):
        shutil.rmtree(dist)
    os.makedirs(dist)
    files = {
        "js": hashed_copy(os.path.join(build, "mavowing.js"), dist, "mavowing", ".js"),
        "wasm": hashed_copy(os.path.join(build, "mavowing.wasm"), dist, "mavowing", ".wasm"),
        "data": hashed_copy(os.path.join(build, "mavowing.data"), dist, "mavowing", ".data"),
        "worker": hashed_copy(os.path.join(build, "mavowing.worker.js"), dist, "mavowing.worker", ".js"),
    }
    page_js = hashed_copy(os.path.join(source, "page.js"), dist, "page", ".js")
    page_css = hashed_copy(os.path.join(source, "page.css"), dist, "page", ".css")
    with open(os.path.join(source, "index.html"), encoding="utf-8") as f:
        page = f.read()
    page = (page.replace("@FILES@", json.dumps(files, separators=(",", ":")))
                .replace("@PAGE_JS@", page_js["name"]).replace("@PAGE_CSS@", page_css["name"]))
    write(os.path.join(dist, "index.html"), page.encode("utf-8"))
    with open(os.path.join(dist, "files.json"), "w", encoding="utf-8") as f:
        json.dump(dict(files, page_js=page_js, page_css=page_css), f, indent=1)
    sizes = []
    for name in sorted(os.listdir(dist)):
        if name.endswith(".gz"):
            sizes.append((name[:-3], os.path.getsize(os.path.join(dist, name[:-3])),
                          os.path.getsize(os.path.join(dist, name))))
    for name, raw, gz in sizes:
        print(f"  {name:40} {raw:>10} bytes, {gz:>9} gzipped")
    print(f"  {'all':40} {sum(s[1] for s in sizes):>10} bytes, {sum(s[2] for s in sizes):>9} gzipped")


if __name__ == "__main__":
    main()
