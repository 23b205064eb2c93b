#!/usr/bin/env python3
"""Builds the Debian package from the build folder with CPack and checks what a user
installing it gets: the files of the installed layout, binaries that load from it, the
dependencies, and the desktop's files as the desktop's own validators read them.

Usage: check-debian-package.py CPACK BUILD_DIR VERSION hardened|unhardened

A build with the distribution's hardening flags (the one `make package` makes) must carry
all of them: lintian's hardening tags fail it. Any other build's package says in its file
name that it is not hardened.
"""

import gzip
import json
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def relations(field):
    """A Depends-style field as a list of alternatives lists of (name, constraint)."""
    groups = []
    for group in field.split(","):
        alternatives = []
        for alternative in group.split("|"):
            m = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]*)(?::\w+)?\s*(?:\((\S+)\s+(\S+)\))?\s*",
                             alternative)
            if not check(m is not None, f"unreadable relation {alternative!r}"):
                continue
            alternatives.append((m.group(1), (m.group(2), m.group(3)) if m.group(2) else None))
        if alternatives:
            groups.append(alternatives)
    return groups


def installed_version(name):
    result = run("dpkg-query", "-W", "-f=${db:Status-Status} ${Version}", name)
    if result.returncode != 0:
        return None
    status, _, version = result.stdout.partition(" ")
    return version if status == "installed" else None


def satisfied(name, constraint):
    version = installed_version(name)
    if version is None:
        return False
    if constraint is None:
        return True
    op, wanted = constraint
    return run("dpkg", "--compare-versions", version, op, wanted).returncode == 0


def known_to_apt(name):
    # A real package, or a virtual one some package provides: apt can satisfy either.
    if run("apt-cache", "show", name).returncode == 0:
        return True
    shown = run("apt-cache", "showpkg", name).stdout
    providers = shown.partition("Reverse Provides:")[2]
    return any(line.strip() for line in providers.splitlines())


def main():
    cpack, build_dir, version = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
    hardened = sys.argv[4] == "hardened"
    arch = run("dpkg", "--print-architecture").stdout.strip()

    with tempfile.TemporaryDirectory(prefix="vorel-package-") as work:
        work = Path(work)
        made = run(cpack, "-G", "DEB", "-B", str(work / "out"), cwd=build_dir)
        if made.returncode != 0:
            print(made.stdout, made.stderr, sep="\n")
            sys.exit("cpack failed")
        debs = sorted((work / "out").glob("*.deb"))
        if len(debs) != 1:
            sys.exit(f"expected one package, found {[d.name for d in debs]}")
        deb = debs[0]
        wanted_name = f"vorel_{version}_{arch}.deb" if hardened \
            else f"vorel_{version}_{arch}-unhardened.deb"
        check(deb.name == wanted_name, f"package file named {deb.name}, not {wanted_name}")

        fields = {}
        key = None
        for line in run("dpkg-deb", "-f", str(deb)).stdout.splitlines():
            if line.startswith(" ") and key:
                fields[key] += "\n" + line
            else:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        for name, wanted in (("Package", "vorel"), ("Version", version),
                             ("Architecture", arch), ("Section", "utils")):
            check(fields.get(name) == wanted, f"{name}: {fields.get(name)!r}, not {wanted!r}")
        check(re.fullmatch(r".+ <[^@\s>]+@[^@\s>]+>", fields.get("Maintainer", "")),
              f"Maintainer without an address: {fields.get('Maintainer')!r}")
        summary, _, long_description = fields.get("Description", "").partition("\n")
        check(summary and len(long_description.splitlines()) >= 2,
              "Description lacks a summary or a long description")
        check(summary not in long_description, "Description repeats its summary")

        depends = relations(fields.get("Depends", ""))
        recommends = relations(fields.get("Recommends", ""))
        depend_names = {name for group in depends for name, _ in group}
        recommend_names = {name for group in recommends for name, _ in group}
        # From dpkg-shlibdeps: the program's, the libraries' and the plugins' own (only
        # the PDF plugin links the PDF library, only the web library the web engine).
        for name in ("libc6", "libqt6core6", "libqt6widgets6", "libqt6pdf6",
                     "libqt6webenginecore6"):
            check(name in depend_names, f"Depends lacks the shared library package {name}")
        # The programs Vorel runs by their absolute paths for the file list's own tasks, and
        # the libraries it opens itself for them.
        for name in ("libarchive-tools", "zip", "xdg-utils", "bubblewrap", "openssh-client",
                     "libglib2.0-bin", "libarchive13", "libssl3"):
            check(name in depend_names, f"Depends lacks {name}")
        # What only a feature opens, when it is first used, is recommended: without it the
        # feature says which package to install, and Vorel still starts.
        for name in ("libheif1", "libavformat59", "libavfilter8", "libswscale6", "libvlc5",
                     "vlc-plugin-base", "gstreamer1.0-libav", "librlottie0-1", "libzip4",
                     "libhunspell-1.7-0", "libcurl4", "libsecret-1-0", "libfftw3-single3",
                     "ffmpeg", "qpdf", "libjpeg-turbo-progs", "libtesseract5"):
            check(name in recommend_names and name not in depend_names,
                  f"{name} is not only recommended")
        check(any(n.startswith("libreoffice-") for n in recommend_names),
              "Recommends lacks the office suite")
        check("tesseract-ocr-eng" in recommend_names, "Recommends lacks the recognition data")
        check(not any("vorel" in name for name in depend_names),
              "Depends names a package for our own libraries")
        # The machine that built and tested Vorel has everything it needs installed, so
        # a relation it does not satisfy is misspelt or asks for a version Debian 12 lacks.
        for group in depends:
            check(any(satisfied(name, constraint) for name, constraint in group),
                  f"Depends on {group} is not satisfied here")
        for group in recommends:
            check(any(installed_version(name) is not None or known_to_apt(name)
                      for name, _ in group), f"Recommends {group}: no such package")

        listing = run("dpkg-deb", "-c", str(deb)).stdout.splitlines()
        files = {line.split(None, 5)[5].split(" -> ")[0].removeprefix(".")
                 for line in listing if not line.endswith("/")}
        check(all(f.startswith("/usr/") for f in files),
              f"files outside /usr: {sorted(f for f in files if not f.startswith('/usr/'))}")
        wanted = {
            "/usr/bin/vorel",
            "/usr/share/applications/app.vorel.Vorel.desktop",
            "/usr/share/metainfo/app.vorel.Vorel.metainfo.xml",
            "/usr/share/man/man1/vorel.1.gz",
            "/usr/share/dbus-1/services/app.vorel.Vorel.FileManager1.service",
            "/usr/share/icons/hicolor/scalable/apps/app.vorel.Vorel.svg",
            *(f"/usr/share/icons/hicolor/{size}x{size}/apps/app.vorel.Vorel.png"
              for size in (48, 64, 128, 256)),
            "/usr/share/doc/vorel/copyright",
            "/usr/share/doc/vorel/changelog.gz",
            "/usr/share/vorel/Viewer3D/index.html",
            "/usr/share/vorel/Viewer3D/three/build/three.module.js",
        }
        # Every library and plugin the build made, and nothing of the benchmarks' or tests'.
        for library in build_dir.glob("src/*/libvorel_*.so"):
            wanted.add(f"/usr/libexec/vorel/{library.name}")
        plugins = list(build_dir.glob("src/app/plugins/*.so"))
        check(plugins, "the build folder has no plugins")
        for plugin in plugins:
            wanted.add(f"/usr/libexec/vorel/plugins/{plugin.name}")
        # Qt's kinds of plugin, in the folders Qt looks in (the PNG reader).
        for plugin in build_dir.glob("src/app/plugins/*/*.so"):
            wanted.add(f"/usr/libexec/vorel/plugins/{plugin.parent.name}/{plugin.name}")
        for path in sorted(wanted - files):
            failures.append(f"the package lacks {path}")
        check(not any("bench" in f or f.endswith("Test") for f in files),
              "the package holds benchmarks or tests")

        # A maintainer script (an ldconfig call for libraries in the linker's folders)
        # keeps a removed package listed as "config-files" until it is purged.
        control = work / "control"
        run("dpkg-deb", "-e", str(deb), str(control))
        for script in ("preinst", "postinst", "prerm", "postrm", "conffiles", "triggers"):
            check(not (control / script).exists(),
                  f"the package has a {script}: removing it would leave it behind")

        root = work / "root"
        run("dpkg-deb", "-x", str(deb), str(root))
        binaries = [root / "usr/bin/vorel"] + sorted((root / "usr/libexec/vorel").rglob("*.so"))
        for binary in binaries:
            sections = run("readelf", "-S", "-W", str(binary)).stdout
            check(".debug_info" not in sections and ".symtab" not in sections,
                  f"{binary.relative_to(root)} is not stripped")
            dynamic = run("readelf", "-d", "-W", str(binary)).stdout
            for runpath in re.findall(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", dynamic):
                check(all(e.startswith("$ORIGIN") for e in runpath.split(":")),
                      f"{binary.relative_to(root)} searches {runpath}")
            # Loaded from where the package puts them, our libraries are all found there.
            ldd = run("ldd", str(binary)).stdout
            check("not found" not in ldd, f"{binary.relative_to(root)}: {ldd}")
            for name, path in re.findall(r"(libvorel_\S+) => (\S+)", ldd):
                check(Path(path).resolve().is_relative_to(root),
                      f"{binary.relative_to(root)} loads {name} from {path}")
        # Programs run, libraries and plugins are only mapped.
        for binary in binaries:
            mode = binary.stat().st_mode & 0o777
            wanted_mode = 0o755 if binary.parent.name == "bin" else 0o644
            check(mode == wanted_mode,
                  f"{binary.relative_to(root)} is installed {mode:o}, not {wanted_mode:o}")

        # Built as the distribution builds its packages (dpkg-buildflags): read-only
        # relocations bound at load, a stack protector and fortified functions.
        cache = (build_dir / "CMakeCache.txt").read_text()
        if "VOREL_DISTRIBUTION_FLAGS:BOOL=ON" in cache:
            protected = fortified = 0
            for binary in binaries:
                name = binary.relative_to(root)
                check("GNU_RELRO" in run("readelf", "-l", "-W", str(binary)).stdout,
                      f"{name} has no read-only relocations")
                check(re.search(r"\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b",
                                run("readelf", "-d", "-W", str(binary)).stdout),
                      f"{name} is not bound at load")
                symbols = run("readelf", "--dyn-syms", "-W", str(binary)).stdout
                protected += "__stack_chk_fail" in symbols
                fortified += re.search(r"\b__\w+_chk\b", symbols) is not None
            check(protected > len(binaries) // 2,
                  f"only {protected} of {len(binaries)} binaries have the stack protector")
            check(fortified > 0, "no binary calls a fortified function")

        # The package's history: the newest entry is this version.
        changelog = root / "usr/share/doc/vorel/changelog.gz"
        changelog_versions = []
        if changelog.exists():
            text = gzip.decompress(changelog.read_bytes()).decode()
            changelog_versions = re.findall(r"^vorel \(([^)]+)\) ", text, re.MULTILINE)
            check(changelog_versions[:1] == [version],
                  f"the changelog's newest entry is not {version}: {changelog_versions}")

        # Each icon size is drawn at its size, from the SVG.
        for size in (48, 64, 128, 256):
            png = root / f"usr/share/icons/hicolor/{size}x{size}/apps/app.vorel.Vorel.png"
            if png.exists():
                header = png.read_bytes()[:24]
                check(header[:8] == b"\x89PNG\r\n\x1a\n"
                      and int.from_bytes(header[16:20], "big") == size
                      and int.from_bytes(header[20:24], "big") == size,
                      f"{png.name} for {size} pixels is not a {size}x{size} PNG")

        started = run(str(root / "usr/bin/vorel"), "--version", env={"PATH": "/usr/bin:/bin"})
        check(started.returncode == 0 and started.stdout == f"vorel {version}\n",
              f"the installed vorel --version: {started.returncode} {started.stdout!r} "
              f"{started.stderr!r}")

        service = (root / "usr/share/dbus-1/services/app.vorel.Vorel.FileManager1.service")
        if service.exists():
            text = service.read_text()
            check("Name=org.freedesktop.FileManager1\n" in text, f"service names {text!r}")
            check("Exec=/usr/bin/vorel --by-request\n" in text,
                  f"the bus would start another program: {text!r}")

        desktop = root / "usr/share/applications/app.vorel.Vorel.desktop"
        if desktop.exists():
            result = run("desktop-file-validate", str(desktop))
            check(result.returncode == 0 and not (result.stdout + result.stderr).strip(),
                  f"desktop-file-validate: {result.stdout}{result.stderr}")
        metainfo = root / "usr/share/metainfo/app.vorel.Vorel.metainfo.xml"
        if metainfo.exists():
            result = run("appstreamcli", "validate", "--no-net", "--no-color", str(metainfo))
            check(result.returncode == 0, f"appstreamcli validate: {result.stdout}{result.stderr}")
            # A release added to the package's version and not to the metainfo leaves the
            # software centre showing the old one.
            text = metainfo.read_text()
            releases = re.findall(r'<release version="([^"]+)"', text)
            check(releases[:1] == [version], f"the metainfo's newest release is not {version}")
            # A software centre shows the history of every version the package had.
            check(releases == changelog_versions,
                  f"the metainfo's releases {releases} are not the changelog's "
                  f"{changelog_versions}")
            check(re.search(r'<url type="homepage">https://[^<]+</url>', text),
                  "the metainfo has no homepage")
            check(re.search(r'<screenshot type="default">.*?<image[^>]*>https://[^<]+</image>',
                            text, re.DOTALL), "the metainfo has no screenshot")
        manual = root / "usr/share/man/man1/vorel.1.gz"
        if manual.exists():
            result = run("man", "--warnings", "-E", "UTF-8", "-l", str(manual),
                         env={"PATH": "/usr/bin:/bin", "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
            check(result.returncode == 0 and not result.stderr.strip(),
                  f"man --warnings: {result.stderr}")
            for option in ("--help", "--version", "--new-window", "--select"):
                check(option in result.stdout.replace("\u2010", "-"),
                      f"the manual page does not describe {option}")
            check(f"Vorel {version}" in result.stdout, f"the manual page is not of {version}")
            # The statuses the program ends with: 1 when no display opens, 2 for a wrong
            # option (the command-line test has the program give each).
            statuses = re.search(r"^EXIT STATUS\n(.*?)^\S", result.stdout, re.M | re.S)
            listed = re.findall(r"^ {7}(\d+) ", statuses.group(1), re.M) if statuses else []
            check(listed == ["0", "1", "2"], f"the manual lists exit statuses {listed}")
            # The toolkit's options are refused on the command line; the page says how
            # they are set instead.
            check("QT_QPA_PLATFORM" in result.stdout and "are accepted" not in result.stdout,
                  "the manual page says the toolkit's options are accepted")
            for variable in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
                check(variable in result.stdout.replace("\u2010\n", "").replace(" ", ""),
                      f"the manual page does not name {variable}")

        # What the archive's own checker finds; an error or a warning keeps the package out.
        if shutil.which("lintian"):
            result = run("lintian", "--allow-root", "--tag-display-limit", "0",
                         "--display-info", str(deb))
            # Hardening tags are information only to lintian; a hardened build has none.
            # But for one: lintian finds no fortified call in a library whose calls have no
            # size known when it is compiled, however it was compiled; that the flag was
            # on for every object is read from the compile commands instead.
            tags = [line for line in result.stdout.splitlines()
                    if line.startswith(("E:", "W:"))
                    or (hardened and " hardening-" in line
                        and " hardening-no-fortify-functions " not in line)]
            if hardened:
                commands = json.loads((build_dir / "compile_commands.json").read_text())
                unfortified = [entry["file"] for entry in commands
                               if "/src/" in entry["file"]
                               and "_FORTIFY_SOURCE" not in entry["command"]]
                check(not unfortified, "compiled without _FORTIFY_SOURCE: "
                      + ", ".join(unfortified[:5]))
            check(not tags, "lintian: " + "\n".join(tags))
            check(result.returncode == 0 or tags,
                  f"lintian failed: {result.stdout}{result.stderr}")

    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
