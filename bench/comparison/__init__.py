"""The benchmarks that bench/compare runs: kelvane-server against nginx, python3 -m http.server and x11vnc."""
