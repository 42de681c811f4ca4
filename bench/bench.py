#!/usr/bin/python3
"""Measures tanrel's figures next to their anchors in one run and prints them as one Markdown
table, each with its ratio and the peak RSS of every process measured. bench/run.sh builds what
this needs and calls it; see there. Every process is timed whole, from spawn to exit."""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
FUZZ_BUILD = os.path.join(ROOT, "build-fuzz")
TANREL = os.path.join(BUILD, "tanrel")
AWS = "/usr/bin/aws"
FUZZ_TARGETS = ["login_args", "config", "decrypt", "answer", "settings"]

STARTUP_RUNS = int(os.environ.get("BENCH_STARTUP_RUNS", "300"))
LOGIN_RUNS = int(os.environ.get("BENCH_LOGIN_RUNS", "11"))
FUZZ_SECONDS = int(os.environ.get("BENCH_FUZZ_SECONDS", "10"))


class measured:
    """Median wall and CPU (user + system) milliseconds of several runs, largest peak RSS in KiB."""

    def __init__(self, walls, cpus, rss):
        self.wall = statistics.median(walls)
        self.cpu = statistics.median(cpus)
        self.rss = rss
        self.walls = walls  # per round, for paired differences
        self.cpus = cpus


def run(runs, argv, env=None):
    """Runs argv `runs` times after one warm-up run, every stream on /dev/null, then once more under
    GNU time for its peak RSS; any failure stops the bench."""
    return run_rounds(runs, {"": (argv, env)})[""]


def run_rounds(runs, jobs):
    """Runs every job of `jobs` (name: (argv, env)) once per round, `runs` rounds after one warm-up
    round, so that a change in the machine's load falls on all of them alike; then each once more
    under GNU time for its peak RSS. Returns each job's measured. The timed runs are spawned
    directly; the peak RSS comes from GNU time because a child spawned from this interpreter counts
    the interpreter's own memory as its peak until it executes the program."""
    devnull = os.open(os.devnull, os.O_RDWR)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, fd) for fd in (0, 1, 2)]

    def spawn(command, env):
        start = time.perf_counter_ns()
        pid = os.posix_spawn(command[0], command, env, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = (time.perf_counter_ns() - start) / 1e6
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("bench: %s exited with %d" % (" ".join(command), os.waitstatus_to_exitcode(status)))
        return wall, (usage.ru_utime + usage.ru_stime) * 1000

    walls = {name: [] for name in jobs}
    cpus = {name: [] for name in jobs}
    for i in range(runs + 1):
        for name, (argv, env) in jobs.items():
            wall, cpu = spawn(argv, env if env is not None else dict(os.environ))
            if i > 0:
                walls[name].append(wall)
                cpus[name].append(cpu)
    results = {}
    for name, (argv, env) in jobs.items():
        with tempfile.NamedTemporaryFile("r") as peak:
            spawn(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv, env if env is not None else dict(os.environ))
            rss = int(peak.read().split()[-1])
        results[name] = measured(walls[name], cpus[name], rss)
    os.close(devnull)
    return results


def botocore_read(path):
    """botocore parsing the config file in a fresh interpreter: milliseconds of the parse, peak RSS."""
    code = ("import resource, sys, time\n"
            "import botocore.configloader as c\n"
            "start = time.perf_counter()\n"
            "c.raw_config_parse(sys.argv[1])\n"
            "print((time.perf_counter() - start) * 1000, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n")
    out = subprocess.run(["/usr/bin/python3", "-c", code, path], check=True, capture_output=True, text=True).stdout
    ms, rss = out.split()
    return float(ms), int(rss)


def service(tmp, sets):
    """Starts the development service answering `sets` permission sets; returns it, its base, its code."""
    config = os.path.join(tmp, "service.json")
    with open(config, "w") as f:
        json.dump({"org": "acme", "email": "ann.lee@example.com", "region": "eu-west-1",
                   "permissionSets": [{"accountId": "%012d" % (100000000000 + i // 10), "accountName": "Account %d" % (i // 10),
                                       "permissionSet": "Set%d" % (i % 10)} for i in range(sets)]}, f)
    ready = os.path.join(tmp, "ready")
    log = open(os.path.join(tmp, "service.log"), "w")
    proc = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tools", "dev_service.py"), "--config", config,
                             "--reusable-code", "--ready-file", ready], stdout=log, stderr=log)
    for _ in range(100):
        if os.path.exists(ready) and os.path.getsize(ready) > 0:
            base, code = open(ready).read().split("\n")[:2]
            return proc, base, code
        time.sleep(0.1)
    proc.kill()
    sys.exit("bench: the development service did not start: " + open(os.path.join(tmp, "service.log")).read())


def measure_logins(tmp, configs, base, code):
    """`tanrel login <base> --code <code>` into homes whose AWS config starts as each of `configs`
    (name: path, or None for no config), taken in turns. The warm-up round writes the 10 profiles,
    so that every timed run replaces them."""
    jobs = {}
    for name, config in configs.items():
        home = os.path.join(tmp, "home-" + name)
        os.makedirs(os.path.join(home, ".aws"))
        if config:
            shutil.copyfile(config, os.path.join(home, ".aws", "config"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")}
        jobs[name] = ([TANREL, "login", base, "--code", code], env)
    results = run_rounds(LOGIN_RUNS, jobs)
    for name in configs:
        written = open(os.path.join(tmp, "home-" + name, ".aws", "config")).read().count("[profile acme-")
        if written != 10:
            sys.exit("bench: the login into %s wrote %d profiles, not 10" % (name, written))
    return results


def paired(a, b, key):
    """The median of a's figure minus b's over the rounds they ran side by side."""
    return statistics.median(x - y for x, y in zip(getattr(a, key), getattr(b, key)))


def fuzz(tmp, target):
    """Runs a fuzz target for FUZZ_SECONDS from its seeds: executions per second, peak RSS in MB."""
    scratch = tempfile.mkdtemp(dir=tmp)
    out = subprocess.run([os.path.join(FUZZ_BUILD, "fuzz_" + target), "-max_total_time=%d" % FUZZ_SECONDS,
                          "-max_len=65536", "-rss_limit_mb=2048", "-print_final_stats=1", scratch,
                          os.path.join(ROOT, "fuzz", "corpus", target)], capture_output=True, text=True, cwd=tmp)
    if out.returncode != 0:
        sys.exit("bench: fuzz_%s failed:\n%s" % (target, out.stderr[-4000:]))
    stats = dict(re.findall(r"^stat::(\w+):\s+(\d+)$", out.stderr, re.M))
    return int(stats["average_exec_per_sec"]), int(stats["peak_rss_mb"])


def mb(kib):
    return "%.1f MB" % (kib / 1024)


def ms(x):
    return "%.1f ms" % x if abs(x) < 100 else "%.0f ms" % x


def signed_ms(x):
    """A difference: +1.2 ms, −3.4 ms."""
    return ("+" if x >= 0 else "−") + ms(abs(x))


def main():
    tmp = tempfile.mkdtemp(prefix="tanrel-bench.")
    rows = []
    try:
        # Start-up.
        startup = run_rounds(STARTUP_RUNS, {"true": (["/bin/true"], None), "version": ([TANREL, "version"], None)})
        true, version = startup["true"], startup["version"]
        rows.append(("`tanrel version` (median of %d)" % STARTUP_RUNS, ms(version.wall),
                     "`/bin/true` %s" % ms(true.wall), "%.1f× `/bin/true`" % (version.wall / true.wall),
                     "≤ 4× `/bin/true`", "%s / %s" % (mb(version.rss), mb(true.rss))))
        if os.access(AWS, os.X_OK):
            aws = run(10, [AWS, "--version"])
            rows.append(("the same against the AWS CLI", ms(version.wall), "`aws --version` %s (Debian's awscli, median of 10)" % ms(aws.wall),
                         "%.0f× faster" % (aws.wall / version.wall), "≥ 50× faster", "%s / %s" % (mb(version.rss), mb(aws.rss))))
        else:
            rows.append(("the same against the AWS CLI", ms(version.wall),
                         "`aws --version`: not measured here (no %s; Debian's awscli package provides it)" % AWS,
                         "—", "≥ 50× faster", mb(version.rss)))

        # What a big config adds to a login, against botocore reading the same file.
        configs = {}
        for n in (10000, 100000):
            path = os.path.join(tmp, "config-%d" % n)
            out = subprocess.run([os.path.join(BUILD, "merge_bench"), str(n), path], check=True, capture_output=True, text=True).stdout
            configs[n] = (path, out.split())
        proc, base, code = service(tmp, 10)
        try:
            taken = measure_logins(tmp, dict([("empty", None)] + [(str(n), configs[n][0]) for n in configs]), base, code)
            empty = taken["empty"]
            logins = {n: taken[str(n)] for n in configs}
        finally:
            proc.terminate()
            proc.wait()
        # Each run's cost against the empty login run next to it, as the median over the rounds.
        added = {n: paired(logins[n], empty, "walls") for n in configs}
        added_cpu = {n: paired(logins[n], empty, "cpus") for n in configs}
        for n, (path, merge) in configs.items():
            boto_ms, boto_rss = botocore_read(path)
            label = "{:,}".format(n)
            extra = ""
            if n == 100000 and added[10000] > 0:
                extra = " (wall %.1f× the 10,000 figure)" % (added[n] / added[10000])
            goal = "+≤ 10 ms, ≥ 70× less" if n == 10000 else "+≤ 100 ms, linear"
            rows.append(("what a %s-section config adds to a `--code` login of 10 profiles (median of %d each)" % (label, LOGIN_RUNS),
                         "%s wall, %s CPU%s" % (signed_ms(added[n]), signed_ms(added_cpu[n]), extra),
                         "botocore reading it: %s" % ms(boto_ms),
                         # CPU time: on a loaded machine the wall figures mostly measure the load.
                         "%.0f× less (CPU)" % (boto_ms / added_cpu[n]) if added_cpu[n] > 0 else "—", goal,
                         "%s / %s" % (mb(logins[n].rss), mb(boto_rss))))
            if n == 100000:
                size = os.path.getsize(path)
                rows.append(("peak memory of that login at 100,000 sections (%.1f MB file)" % (size / 1e6), mb(logins[n].rss),
                             "botocore reading it: %s" % mb(boto_rss), "%.1f× the file" % (logins[n].rss * 1024 / size),
                             "≤ 3× the file", "%s / %s" % (mb(logins[n].rss), mb(boto_rss))))
        details = ["login into an empty config: %s wall, %s CPU, %s peak" % (ms(empty.wall), ms(empty.cpu), mb(empty.rss))]
        for n, (path, merge) in configs.items():
            details.append("login into %s sections: %s wall (%s), %s CPU (%s); mergeConfig alone %s ms" %
                           ("{:,}".format(n), ms(logins[n].wall), signed_ms(added[n]), ms(logins[n].cpu),
                            signed_ms(added_cpu[n]), merge[2]))

        # Fuzzing speed.
        speeds = {t: fuzz(tmp, t) for t in FUZZ_TARGETS}
        config_speed, config_rss = speeds["config"]
        others = {t: s for t, s in speeds.items() if t != "config"}
        slowest = min(s for s, _ in others.values())
        rows.append(("`fuzz_config` executions per second (%d s each, sanitizers on)" % FUZZ_SECONDS, "{:,}".format(config_speed),
                     "the other targets: " + ", ".join("{:,}".format(s) for s, _ in others.values()),
                     "%.2f× the slowest other" % (config_speed / slowest), "comparable to the others",
                     "%d MB / %s MB" % (config_rss, "–".join(str(r) for r in sorted({min(r for _, r in others.values()), max(r for _, r in others.values())})))))
        details.append("fuzz targets, executions per second: " + ", ".join("%s %s" % (t, "{:,}".format(s)) for t, (s, _) in speeds.items()))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    print("| Figure | tanrel | Anchor | Ratio | Goal | Peak RSS (tanrel / anchor) |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()
    for line in details:
        print("- " + line)
    print("- wall times include the development service encrypting 10 tokens in Python, the same in every login")


if __name__ == "__main__":
    main()
