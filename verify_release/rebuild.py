"""The rebuild: this checkout configured and built once a run, in the work
folder, and then, for each file given, installed or packaged again with the
signatures taken from it attached (TOKENDISK_ATTACH_SIGNATURES, see
packaging/sign.cmake).

The caller's build settings (packaging/build-environment.txt, signing
settings) never reach it. The limits on what a file given may hold are
LIMIT_FACTOR times what the rebuilt release holds: the files that the build
installs, unsigned, counted and summed; the largest file a tool may write is
bounded by the same sum from then on.
"""
import hashlib
import os
import re
import sys

from . import limits, tables
from .text import escape


class BuildFailed(Exception):
    """The words of a configure, build or install that failed; its log's end went to standard error."""


def clean_environment():
    names = {row[0] for row in tables.rows(tables.BUILD_ENVIRONMENT, ("NAME",))}
    return {name: value for name, value in os.environ.items()
            if name not in names and not name.startswith("TOKENDISK_SIGN_") and name != "TOKENDISK_ATTACH_SIGNATURES"}


def _logged(command, seconds, log, env, words):
    with open(log, "wb") as out:
        status, _, _ = limits.run(command, seconds, env=env, output=out)
    if status != 0:
        with open(log, "rb") as file:
            tail = file.read().decode("utf-8", "replace").splitlines()[-30:]
        sys.stderr.write("".join(escape(line) + "\n" for line in tail))
        raise BuildFailed(words)


class Build:
    def __init__(self, work):
        self.work, self.tree = work, os.path.join(work, "build")
        self.env = clean_environment()
        self.built = False
        self.bounds = None
        self.done = {}  # the rebuilt file of each (kind, program, time, signatures)

    def configure(self):
        _logged(["cmake", "--preset", "mingw-x86", "-S", tables.ROOT, "-B", self.tree, "-DBUILD_TESTING=OFF"],
                limits.SECONDS["configure"], os.path.join(self.work, "configure.log"), self.env,
                "cannot configure this checkout")
        with open(os.path.join(self.tree, "CPackConfig.cmake"), encoding="utf-8") as file:
            text = file.read()

        def setting(name):
            found = re.search(r'^set\(%s "(.*)"\)$' % name, text, re.M)
            return found.group(1) if found else None
        self.version = setting("CPACK_PACKAGE_VERSION")
        self.zip_name, self.msi_name = setting("CPACK_TOKENDISK_ZIP_NAME"), setting("CPACK_TOKENDISK_MSI_NAME")
        self.record_name = setting("CPACK_TOKENDISK_RECORD_NAME")

    def build_once(self):
        """Builds, installs it unsigned, and sets the bounds."""
        if self.built:
            return
        self.built = True
        _logged(["cmake", "--build", self.tree], limits.SECONDS["build"], os.path.join(self.work, "build.log"),
                self.env, "the build of this checkout failed")
        plain, none = os.path.join(self.work, "plain"), os.path.join(self.work, "no-signatures")
        os.makedirs(none, exist_ok=True)
        _logged(["cmake", "--install", self.tree, "--prefix", plain], limits.SECONDS["install"],
                os.path.join(self.work, "install.log"), dict(self.env, TOKENDISK_ATTACH_SIGNATURES=none),
                "the install step of this checkout failed")
        entries = sizes = 0
        for top, folders, names in os.walk(plain):
            entries += len(folders) + len(names)
            sizes += sum(os.lstat(os.path.join(top, name)).st_size for name in names)
        self.bounds = {"max_entries": limits.LIMIT_FACTOR * entries, "max_bytes": limits.LIMIT_FACTOR * sizes,
                       "msi_name": self.msi_name}
        limits.state.file_bytes = self.bounds["max_bytes"] + 1024

    def rebuilt(self, kind, here, program, epoch):
        """The file of KIND rebuilt in HERE/rebuilt with HERE/signatures attached, or BuildFailed.
        Files given with the same signatures at the same time share one rebuild."""
        signatures = os.path.join(here, "signatures")
        os.makedirs(signatures, exist_ok=True)
        key = (kind, program, epoch, tuple(sorted((name, hashlib.sha256(open(os.path.join(signatures, name), "rb")
                                                                        .read()).hexdigest())
                                                  for name in os.listdir(signatures))))
        if key in self.done:
            return self.done[key]
        env = dict(self.env, TOKENDISK_ATTACH_SIGNATURES=signatures)
        env.pop("SOURCE_DATE_EPOCH", None)
        if epoch:
            env["SOURCE_DATE_EPOCH"] = epoch
        out = os.path.join(here, "rebuilt")
        if kind == "exe":
            command = ["cmake", "--install", self.tree, "--prefix", out]
        else:
            command = ["cpack", "--config", os.path.join(self.tree, "CPackConfig.cmake"), "-B", out]
        _logged(command, limits.SECONDS["rebuild"], os.path.join(here, "rebuild.log"), env,
                "it could not be rebuilt (above, the last lines of what the rebuild printed)")
        self.done[key] = os.path.join(out, {"exe": program, "zip": self.zip_name, "msi": self.msi_name}[kind])
        return self.done[key]
