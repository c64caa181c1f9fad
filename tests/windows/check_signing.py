#!/usr/bin/env python3
"""Signs a Windows program variant with a throw-away code-signing CA, the way a maintainer signs
a release, and checks the result: every program file verifies against that CA, the signatures
are written detached, and attaching them to the unsigned packing of the same build gives the
signed files byte for byte.

Usage: check_signing.py ARGS UNSIGNED_DIST OUT

ARGS is the variant's packing settings (windows-dist/<target>.cmake), UNSIGNED_DIST the dist
folder that the build packed it into unsigned, OUT a folder for the key and the signed and the
attached packings; OUT/signed stays for the signed setup program's install check.
"""

import glob
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))

# The packings here compare with each other only, so they share a date of their own instead of
# the last commit's, which a commit during the run would change.
ENV = dict(os.environ, SOURCE_DATE_EPOCH="1767225600")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def run(args, env=ENV):
    return subprocess.run(args, capture_output=True, text=True, env=env)


def pack(args, dist, *settings):
    """Packs the variant into dist: the zip, then the setup program."""
    for step in ("windows-pack", "windows-setup"):
        result = run(["cmake", "-DARGS=" + args, "-DDIST=" + dist, *settings, "-P",
                      os.path.join(SOURCE_DIR, "cmake", step + ".cmake")])
        if not check(result.returncode == 0, "%s into %s failed:\n%s%s" %
                     (step, dist, result.stdout[-2000:], result.stderr[-2000:])):
            return False
    return True


def verify(path, ca):
    return run(["osslsigncode", "verify", "-CAfile", ca, "-in", path])


def main():
    args, unsigned_dist, out = sys.argv[1:4]
    shutil.rmtree(out, ignore_errors=True)
    key = os.path.join(out, "key")
    subprocess.run(["sh", os.path.join(HERE, "make-signing-key.sh"), key], check=True)
    ca = os.path.join(key, "ca.pem")
    setups = glob.glob(os.path.join(unsigned_dist, "*-setup.exe"))
    if not check(len(setups) == 1, "one setup program in %s: %r" % (unsigned_dist, setups)):
        return
    name = os.path.basename(setups[0])[:-len("-setup.exe")]
    programs = [p for p in os.listdir(os.path.join(unsigned_dist, name)) if p.endswith(".exe")]
    program = programs[0]

    # The build's own packing is unsigned.
    for path in (os.path.join(unsigned_dist, name, program), setups[0]):
        check(verify(path, ca).returncode != 0, "%s is signed without a key" % path)

    signed = os.path.join(out, "signed")
    if not pack(args, signed, "-DSIGN_PKCS12=" + os.path.join(key, "signing.p12"),
                "-DSIGN_PASSWORD_FILE=" + os.path.join(key, "password"), "-DSIGNATURES=",
                "-DSIGN_TIMESTAMP_URL="):
        return
    for path in (os.path.join(signed, name, program), os.path.join(signed, name + "-setup.exe")):
        result = verify(path, ca)
        if check(result.returncode == 0, "%s does not verify:\n%s" % (path, result.stdout[-1500:])):
            check("SHA256" in result.stdout, "%s: no SHA-256 digest:\n%s" % (path, result.stdout))
    # The README's check of a download, on the signed release's files as published.
    result = run(["cmake", "-DARGS=" + args, "-DDIST=" + signed, "-P",
                  os.path.join(SOURCE_DIR, "cmake", "windows-sums.cmake")])
    check(result.returncode == 0, "windows-sums failed:\n%s" % result.stderr[-2000:])
    downloads = os.path.join(out, "downloads")
    os.makedirs(downloads)
    for rel in (name + ".zip", name + "-setup.exe", "SHA256SUMS-windows"):
        shutil.copy(os.path.join(signed, rel), downloads)
    shutil.copytree(os.path.join(signed, name + "-signatures"),
                    os.path.join(downloads, name + "-signatures"))
    result = run([sys.executable, os.path.join(SOURCE_DIR, "tests", "support", "check_download.py"),
                  os.path.join(SOURCE_DIR, "README.md"), "SHA256SUMS-windows", downloads])
    check(result.returncode == 0, "the README's download check:\n%s" % result.stdout)

    # The uninstaller is checked as the setup program writes it (check_setup.py); its
    # signature was made.
    signatures = os.path.join(signed, name + "-signatures")
    expected = {program + ".sig", "uninstall.exe.sig", name + "-setup.exe.sig"}
    found = set(os.listdir(signatures)) if os.path.isdir(signatures) else set()
    check(found == expected, "detached signatures: %r, expected %r" % (sorted(found),
                                                                       sorted(expected)))
    # The password is read from its file only: it is in no file that the packing wrote.
    password = open(os.path.join(key, "password"), "rb").read().strip()
    for parent, _, names in os.walk(signed):
        for n in names:
            path = os.path.join(parent, n)
            check(password not in open(path, "rb").read(), "%s holds the password" % path)

    # The signatures attached to the unsigned build give the signed files.
    attached = os.path.join(out, "attached")
    result = run([os.path.join(SOURCE_DIR, "scripts", "attach-signatures"), "--args", args,
                  "--dist", attached, signatures], env=dict(ENV, SIGN_CA_FILE=ca))
    if not check(result.returncode == 0, "attach-signatures failed:\n%s%s" %
                 (result.stdout[-2000:], result.stderr[-2000:])):
        return
    for rel in (os.path.join(name, program), name + ".zip", name + "-setup.exe"):
        a, b = os.path.join(signed, rel), os.path.join(attached, rel)
        check(os.path.isfile(b) and open(a, "rb").read() == open(b, "rb").read(),
              "attached %s differs from the signed one" % rel)

    # A failed attach says what is wrong in one line and leaves the dist folder as it was: for
    # a certificate that is not under the system's roots (the test CA, without SIGN_CA_FILE),
    # for a folder that lacks a signature, and for signatures of other files (the setup
    # program's, onto the program).
    wrong = os.path.join(out, "wrong")
    os.makedirs(wrong)
    for sig in expected:
        shutil.copy(os.path.join(signatures, name + "-setup.exe.sig"), os.path.join(wrong, sig))
    lacking = os.path.join(out, "lacking")
    shutil.copytree(signatures, lacking)
    os.remove(os.path.join(lacking, "uninstall.exe.sig"))
    system_roots = {k: v for k, v in ENV.items() if k != "SIGN_CA_FILE"}
    for what, folder, env, says in (
            ("without SIGN_CA_FILE", signatures, system_roots, "SIGN_CA_FILE"),
            ("without the uninstaller's signature", lacking, dict(ENV, SIGN_CA_FILE=ca),
             "has no uninstall.exe.sig"),
            ("with signatures of other files", wrong, dict(ENV, SIGN_CA_FILE=ca),
             "does not verify")):
        before = snapshot(attached)
        result = run([os.path.join(SOURCE_DIR, "scripts", "attach-signatures"), "--args", args,
                      "--dist", attached, folder], env=env)
        lines = (result.stdout + result.stderr).splitlines()
        check(result.returncode != 0, "attach-signatures %s succeeded" % what)
        check(len(lines) == 1 and says in lines[0],
              "attach-signatures %s: not one line naming %r: %r" % (what, says, lines))
        check(snapshot(attached) == before, "attach-signatures %s changed %s" % (what, attached))

    check_both_forms(os.path.join(signatures, program + ".sig"), ca, os.path.join(out, "forms"))


def der_length(data):
    """The length of the DER value that data starts with, its tag and length included."""
    if data[1] < 0x80:
        return 2 + data[1]
    size = data[1] & 0x7F
    return 2 + size + int.from_bytes(data[2:2 + size], "big")


def check_both_forms(sig, ca, folder):
    """The certificate check reads a detached signature in both of osslsigncode's forms: the
    PKCS#7 data alone, and (2.5's, Debian 12's) behind the PE's certificate header, padded to 8
    bytes; each leads to the test CA, and to none of the system's roots."""
    data = open(sig, "rb").read()
    if data[4:8] == b"\x00\x02\x02\x00":
        data = data[8:]
    pkcs7 = data[:der_length(data)]
    length = 8 + len(pkcs7)
    padding = b"\0" * (-length % 8)
    os.makedirs(folder)
    plain = {k: v for k, v in ENV.items() if k != "DORRIN_SIGN_CA_FILE"}
    for form, content in (
            ("pkcs7", pkcs7),
            ("header", struct.pack("<IHH", length + len(padding), 0x0200, 2) + pkcs7 + padding)):
        path = os.path.join(folder, form + ".sig")
        open(path, "wb").write(content)
        sign_pe = ["sh", os.path.join(SOURCE_DIR, "scripts", "sign-pe"), "check", path]
        result = run(sign_pe, env=dict(plain, DORRIN_SIGN_CA_FILE=ca))
        check(result.returncode == 0, "sign-pe check of the %s form failed:\n%s" %
              (form, result.stderr[-1000:]))
        result = run(sign_pe, env=plain)
        check(result.returncode != 0 and "system's roots" in result.stderr,
              "sign-pe check of the %s form without the test CA: %r" % (form, result.stderr))


def snapshot(folder):
    """Every file under folder with its bytes."""
    files = {}
    for parent, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(parent, n)
            files[os.path.relpath(path, folder)] = open(path, "rb").read()
    return files

if __name__ == "__main__":
    main()
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)
