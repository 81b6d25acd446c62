"""Starting each server on 127.0.0.1 with its own configuration: kelvane-server, nginx, python, Xvfb, x11vnc."""

import os
import select
import subprocess
import sys
import time

from .processes import Server, free_port, wait_for_port
from .project import SERVER


def start_kelvane(work, data):
    output = open(os.path.join(work, "kelvane.out"), "w")
    process = subprocess.Popen([SERVER, "--port", "0", "--root", data,
                                "--registry", os.path.join(work, "registry.reg"), "--headless"],
                               stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    port = 0
    deadline = time.time() + 10
    while not port and time.time() < deadline and process.poll() is None:
        time.sleep(0.05)
        with open(output.name) as printed:
            for line in printed:
                if line.startswith("http://127.0.0.1:"):
                    port = int(line.strip().rstrip("/").rsplit(":", 1)[1])
    if not port:
        process.kill()
        raise RuntimeError("kelvane-server did not start")
    return Server("kelvane", process, port, data, upload_url="upload.bin")


def start_nginx(work, data):
    prefix = os.path.join(work, "nginx")
    os.makedirs(os.path.join(prefix, "body"), exist_ok=True)
    port = free_port()
    user = "user root root;" if os.geteuid() == 0 else ""
    config = f"""
{user}
worker_processes auto;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    sendfile on;
    default_type application/octet-stream;
    client_body_temp_path {prefix}/body;
    client_max_body_size 0;
    server {{
        listen 127.0.0.1:{port};
        root {data};
        location / {{ autoindex on; }}
        location /uploads/ {{ dav_methods PUT; create_full_put_path on; }}
    }}
}}
"""
    path = os.path.join(prefix, "nginx.conf")
    with open(path, "w") as file:
        file.write(config)
    process = subprocess.Popen(["nginx", "-p", prefix, "-e", os.path.join(prefix, "error.log"),
                                "-c", path, "-g", "daemon off;"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    if not wait_for_port(port, process):
        process.kill()
        raise RuntimeError("nginx did not start; see " + os.path.join(prefix, "error.log"))
    return Server("nginx", process, port, data, upload_url="/uploads/upload.bin")


def start_python(work, data):
    port = free_port()
    process = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1",
                                "--directory", data],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    if not wait_for_port(port, process):
        process.kill()
        raise RuntimeError("python3 -m http.server did not start")
    return Server("python", process, port, data)


def start_xvfb(screen):
    """Xvfb on a display number it picks itself (written to a pipe once it listens); local only."""
    readable, writable = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(writable), "-screen", "0", screen, "-noreset",
                                "-nolisten", "tcp", "-br"],
                               pass_fds=[writable], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL)
    os.close(writable)
    number = b""
    deadline = time.time() + 15
    while time.time() < deadline and not number.endswith(b"\n"):
        ready, _, _ = select.select([readable], [], [], max(0.0, deadline - time.time()))
        if not ready:
            break
        byte = os.read(readable, 1)
        if not byte:
            break
        number += byte
    os.close(readable)
    server = Server("Xvfb", process, None, None)
    if not number.strip().isdigit():
        server.stop()
        raise RuntimeError("Xvfb " + screen + " did not start")
    return server, ":" + number.strip().decode()


def start_x11vnc(work, display):
    port = free_port()
    output = os.path.join(work, "x11vnc.log")
    process = subprocess.Popen(["x11vnc", "-display", display, "-rfbport", str(port), "-listen", "127.0.0.1",
                                "-localhost", "-noipv6", "-nopw", "-forever", "-shared", "-norc", "-o", output],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return Server("x11vnc", process, port, None)


def start_kelvane_on_display(work, display):
    data = os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)
    # start_kelvane passes its own environment on; DISPLAY names the screen to stream.
    saved = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = display
    try:
        return start_kelvane(work, data)
    finally:
        if saved is None:
            del os.environ["DISPLAY"]
        else:
            os.environ["DISPLAY"] = saved
