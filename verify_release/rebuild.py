"""The rebuild: this checkout configured and built once a run, in the work
folder, and then, for each file given, installed or packaged again with the
signatures taken from it attached (TOKENDISK_ATTACH_SIGNATURES, see
packaging/sign.cmake).

One cpack run makes a ZIP and a package. Once every file given has been
read (expect()), the files that one run makes as they are given share it:
files of the same time with the same signatures, and a ZIP beside a package
whose signatures are the ZIP's and the package's own. The package's own
signature is attached to the package alone, after the ZIP is made, so the
ZIP of that run is the ZIP of a run with its own signatures; a file whose
signatures differ in anything else gets a run of its own.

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
        self.wanted = {}  # for the folder of each file given: its kind, program, time and signatures
        self.done = {}  # the folder of each run made, by what it attaches and when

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

    def expect(self, kind, here, program, epoch):
        """Notes that the file of KIND read into HERE is to be rebuilt, with
        HERE/signatures attached."""
        signatures = os.path.join(here, "signatures")
        os.makedirs(signatures, exist_ok=True)
        attached = {}
        for name in os.listdir(signatures):
            with open(os.path.join(signatures, name), "rb") as file:
                attached[name] = hashlib.sha256(file.read()).hexdigest()
        self.wanted[here] = (kind, program, epoch, attached)

    def _run(self, here, share=True):
        """(the folder of the file given whose signatures the run for the
        file in HERE attaches, the run's key); with SHARE, a package's
        whose run makes this ZIP too."""
        kind, program, epoch, attached = self.wanted[here]
        if kind == "exe":
            return here, ("exe", program, epoch, tuple(sorted(attached.items())))
        source = here
        if kind == "zip" and share:
            own = {self.msi_name + ".sig", self.msi_name + ".msi-dse"}  # the package's own, see sign.cmake
            source = next((other for other, (other_kind, _, other_epoch, other_attached) in self.wanted.items()
                           if other_kind == "msi" and other_epoch == epoch
                           and {name: digest for name, digest in other_attached.items() if name not in own} == attached),
                          here)
        return source, ("cpack", epoch, tuple(sorted(self.wanted[source][3].items())))

    def rebuilt(self, kind, here, program, epoch):
        """The file of KIND rebuilt with HERE/signatures attached, or
        BuildFailed. A run shared with a package that fails (its signature,
        say, cannot be attached) leaves this file a run of its own: one
        file's error stops no other."""
        if here not in self.wanted:
            self.expect(kind, here, program, epoch)
        shared, alone = self._run(here), self._run(here, share=False)
        if shared != alone:
            try:
                return self._made(kind, here, program, epoch, *shared, "rebuilt")
            except BuildFailed:
                pass
        return self._made(kind, here, program, epoch, *alone, "rebuilt-alone" if shared != alone else "rebuilt")

    def _made(self, kind, here, program, epoch, source, key, folder):
        """The file of KIND from the run KEY, which attaches SOURCE/signatures:
        made into HERE/FOLDER if no file before made it."""
        if key not in self.done:
            env = dict(self.env, TOKENDISK_ATTACH_SIGNATURES=os.path.join(source, "signatures"))
            env.pop("SOURCE_DATE_EPOCH", None)
            if epoch:
                env["SOURCE_DATE_EPOCH"] = epoch
            out = os.path.join(here, folder)
            if kind == "exe":
                command = ["cmake", "--install", self.tree, "--prefix", out]
            else:
                command = ["cpack", "--config", os.path.join(self.tree, "CPackConfig.cmake"), "-B", out]
            _logged(command, limits.SECONDS["rebuild"], os.path.join(here, folder + ".log"), env,
                    "it could not be rebuilt (above, the last lines of what the rebuild printed)")
            self.done[key] = out
        return os.path.join(self.done[key], {"exe": program, "zip": self.zip_name, "msi": self.msi_name}[kind])
