"""Fetching a Debian package for a generator: downloaded with apt-get, unpacked with dpkg -x into
a temporary folder, so nothing is installed system-wide.  The generators stop with Failure."""

import glob
import os
import subprocess


class Failure(Exception):
    pass


def run(args, cwd=None):
    proc = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
    if proc.returncode != 0:
        raise Failure("command failed (%d): %s\n%s" % (proc.returncode, " ".join(args),
                                                       proc.stderr.strip()))
    return proc.stdout


def unpack(tmp, package):
    """Download and unpack one package into tmp; return (name, version, .deb path, root)."""
    run(["apt-get", "download", package], cwd=tmp)
    debs = glob.glob(os.path.join(tmp, package + "_*.deb"))
    if len(debs) != 1:
        raise Failure("expected one %s .deb after apt-get download, found %d" %
                      (package, len(debs)))
    deb = debs[0]
    name = run(["dpkg-deb", "-f", deb, "Package"]).strip()
    version = run(["dpkg-deb", "-f", deb, "Version"]).strip()
    root = os.path.join(tmp, "root-" + package)
    run(["dpkg", "-x", deb, root])
    return name, version, deb, root
