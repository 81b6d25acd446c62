"""The project's side: where its programs are built (build-bench/), installing packages and building them."""

import os
import subprocess

from .processes import log

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(TOP, "build-bench")
SERVER = os.path.join(BUILD, "bin", "kelvane-server")
LOAD = os.path.join(BUILD, "bin", "kelvane-load")
SCRIPT = os.path.join(BUILD, "bin", "screen_script")

# Debian packages this benchmark needs, besides the project's build tools.
PACKAGES = ["nginx-light", "python3"]
# For the remote-screen section; it is skipped, not failed, when they cannot be installed.
SCREEN_PACKAGES = ["xvfb", "x11vnc", "libx11-dev", "libxext-dev", "libxtst-dev", "libdeflate-dev"]
BUILD_PACKAGES = ["build-essential", "cmake", "ninja-build"]


def missing_packages(names):
    missing = []
    for name in names:
        result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if "install ok installed" not in result.stdout:
            missing.append(name)
    return missing


def install_packages():
    missing = missing_packages(PACKAGES + BUILD_PACKAGES)
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    log("installing: " + " ".join(missing))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   check=True, env=env, stdout=subprocess.DEVNULL)


def install_screen_packages():
    """The remote-screen section's packages; a failure is not checked here (the section is skipped)."""
    missing = missing_packages(SCREEN_PACKAGES)
    if missing:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        log("installing: " + " ".join(missing))
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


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
