"""The project's side: where its programs are built (build-bench/), installing packages and building them."""

import os
import shutil
import subprocess
import sys

from .processes import log

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(TOP, "build-bench")
SERVER = os.path.join(BUILD, "bin", "kelvane-server")
LOAD = os.path.join(BUILD, "bin", "kelvane-load")
SCRIPT = os.path.join(BUILD, "bin", "screen_script")
INSTALL_DEPS = os.path.join(TOP, "scripts", "install-deps.sh")

# Commands the file-server comparison cannot do without (the peers' come from the options); the remote
# screen's (Xvfb, x11vnc) are checked by its own section, which is skipped, not failed, without them.
NEEDED_COMMANDS = ["cmake", "ninja", "c++"]


def install_packages(peers):
    """Installs the project's Debian packages (scripts/packages/*.txt, the benchmark's in bench.txt).

    A package that cannot be had stops the run only when the file-server comparison needs it."""
    log("installing what is missing (scripts/install-deps.sh)")
    # Its output goes to standard error with the rest of the progress; standard output holds the tables.
    done = subprocess.run([INSTALL_DEPS], stdout=sys.stderr, stdin=subprocess.DEVNULL)
    if done.returncode == 0:
        return
    needed = NEEDED_COMMANDS + (["nginx"] if "nginx" in peers else [])
    absent = [name for name in needed if shutil.which(name) is None]
    if absent:
        sys.exit(f"scripts/install-deps.sh failed (exit status {done.returncode}) and left out: "
                 + ", ".join(absent))
    log(f"scripts/install-deps.sh failed (exit status {done.returncode}); going on with what is installed")


def build():
    log("building kelvane-server and kelvane-load in build-bench/")
    subprocess.run(["cmake", "-S", TOP, "-B", BUILD, "-G", "Ninja"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "KelvaneServer", "kelvane_load", "-j2"],
                   check=True, stdout=subprocess.DEVNULL)


def build_screen_programs():
    """Builds what the remote-screen section adds; returns whether it built."""
    log("building screen_script and libquodra in build-bench/")
    built = subprocess.run(["cmake", "--build", BUILD, "--target", "screen_script", "quodra", "-j2"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return built.returncode == 0
