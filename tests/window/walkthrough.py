#!/usr/bin/python3
"""Drives the demo launcher from outside its process, as a user would, through the accessibility bus.

Run inside scripts/window-session. Starts the demo service and the demo launcher as separate processes, walks
through start-up with the service down, account creation, approval, sign-in, installation, opening and
sign-out, asserts each step by what the window shows and saves a screenshot per step.

    walkthrough.py --bin BUILD/bin --shots DIR [--pause SECONDS]
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pyatspi

WAIT_SECONDS = 90
EMAIL = "ada@example.com"
PASSWORD = "correct horse battery"


class StepFailed(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Walkthrough:
    def __init__(self, binaries, shots, pause):
        self.binaries = binaries
        self.shots = shots
        self.pause = pause
        self.state = tempfile.mkdtemp(prefix="quorvessa-demo-")
        self.port = free_port()
        self.marker = os.path.join(self.state, "opened")
        self.service = None
        self.launcher = None
        self.step_number = 0

    # Processes.
    def start_service(self):
        self.service = subprocess.Popen(
            [os.path.join(self.binaries, "quorvessa-demo-service"), "--state", self.state, "--port", str(self.port),
             "--download-delay", "3000"])
        ready = os.path.join(self.state, "ready")
        self.wait(lambda: os.path.exists(ready), "the demo service to be ready")

    def stop_service(self):
        if self.service and self.service.poll() is None:
            self.service.send_signal(signal.SIGTERM)
            self.service.wait(timeout=20)
        if os.path.exists(os.path.join(self.state, "ready")):
            os.remove(os.path.join(self.state, "ready"))

    def start_launcher(self):
        env = dict(os.environ,
                   QUORVESSA_DEMO_PROXY=f"127.0.0.1:{self.port}",
                   QUORVESSA_DEMO_CA=os.path.join(self.state, "ca.pem"),
                   QUORVESSA_DEMO_MARKER=self.marker)
        wrap = os.environ.get("QUORVESSA_WALKTHROUGH_WRAP", "").split()  # e.g. a debugger
        self.launcher = subprocess.Popen(wrap + [os.path.join(self.binaries, "quorvessa-launcher-demo")], env=env)

    def approve(self, email):
        subprocess.run([os.path.join(self.binaries, "quorvessa-demo-service"), "approve", email,
                        "--state", self.state], check=True, timeout=30)

    def close(self):
        for process in (self.launcher, self.service):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()

    def launcher_pids(self):
        pids = {self.launcher.pid}
        try:
            out = subprocess.run(["pgrep", "-P", str(self.launcher.pid)], capture_output=True, text=True).stdout
            pids |= {int(p) for p in out.split()}
        except Exception:
            pass
        return pids

    # The window, through the accessibility bus.
    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() in self.launcher_pids():
                    return app
            except Exception:
                continue
        return None

    def find_all(self, predicate):
        app = self.application()
        if app is None:
            return []
        found = []

        def visit(node, depth):
            if node is None or depth > 60:
                return
            try:
                if predicate(node):
                    found.append(node)
                for index in range(node.childCount):
                    visit(node.getChildAtIndex(index), depth + 1)
            except Exception:
                pass

        visit(app, 0)
        return found

    @staticmethod
    def showing(node):
        states = node.getState()
        return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)

    @staticmethod
    def text_of(node):
        try:
            text = node.queryText()
            return text.getText(0, text.characterCount)
        except Exception:
            return ""

    def visible(self, name, roles=None, contains=False):
        def matches(node):
            if not self.showing(node):
                return False
            if roles and node.getRole() not in roles:
                return False
            label = node.name or ""
            return (name in label) if contains else (label == name)

        return self.find_all(matches)

    def lowest(self, nodes):
        def bottom(node):
            try:
                extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                return extents.y
            except Exception:
                return 0

        return max(nodes, key=bottom)

    def wait(self, condition, what, seconds=WAIT_SECONDS):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            result = condition()
            if result:
                return result
            if self.launcher and self.launcher.poll() is not None:
                raise StepFailed(f"the launcher ended (status {self.launcher.returncode}) while waiting for {what}")
            time.sleep(0.25)
        raise StepFailed(f"timed out after {seconds} s waiting for {what}")

    def wait_visible(self, name, roles=None, contains=False):
        return self.wait(lambda: self.visible(name, roles, contains), f'"{name}" to show')

    def press(self, name):
        buttons = self.wait(lambda: [b for b in self.visible(name, [pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON,
                                                                   pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_LIST_ITEM,
                                                                   pyatspi.ROLE_MENU_ITEM])
                                     if b.getState().contains(pyatspi.STATE_ENABLED)],
                            f'an enabled "{name}" button')
        button = self.lowest(buttons)
        button.queryAction().doAction(0)

    def type_into(self, name, text):
        fields = self.wait_visible(name, [pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY])
        fields[0].queryEditableText().setTextContents(text)

    def screenshot(self, title):
        self.step_number += 1
        time.sleep(self.pause)
        path = os.path.join(self.shots, f"{self.step_number:02d}-{title}.png")
        subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
        print(f"walkthrough: step {self.step_number}: {title} ({path})", flush=True)

    def dump_tree(self, path):
        with open(path, "w") as out:
            for node in self.find_all(lambda node: True):
                try:
                    out.write(f"{node.getRoleName()}\t{node.name!r}\tshowing={self.showing(node)}\n")
                except Exception:
                    pass

    # The steps.
    def run(self):
        # The service exists once, so that its CA is there, then goes down before the launcher starts.
        self.start_service()
        self.stop_service()
        self.start_launcher()
        self.wait_visible("The server could not be reached", contains=True)
        self.screenshot("service-down")

        self.start_service()
        self.press("Try again")
        self.wait(lambda: not self.visible("The server could not be reached", contains=True), "the network banner to go")
        self.wait_visible("Register")
        self.screenshot("service-up")

        self.press("Register")
        self.type_into("Your name", "Ada Lovelace")
        self.type_into("Email address", EMAIL)
        self.type_into("Password", PASSWORD)
        self.press("Create your account")
        self.wait_visible("Awaiting administrator approval", contains=True)
        self.screenshot("awaiting-approval")

        self.approve(EMAIL)
        self.type_into("Email address", EMAIL)
        self.type_into("Password", PASSWORD)
        self.press("Sign in")
        self.wait_visible("Install")
        self.screenshot("library")

        self.press("Install")
        self.wait_visible("%", contains=True)
        self.screenshot("installing")
        self.wait_visible("Open Quor Vessa")
        self.screenshot("installed")

        self.press("Open Quor Vessa")
        self.wait(lambda: os.path.exists(self.marker), "the installed application to start")
        self.screenshot("opened")

        self.press("Account")
        self.press("Sign out")
        self.wait_visible("Welcome back.", contains=True)
        self.screenshot("signed-out")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--pause", type=float, default=0.5)
    arguments = parser.parse_args()
    os.makedirs(arguments.shots, exist_ok=True)

    walkthrough = Walkthrough(os.path.abspath(arguments.bin), os.path.abspath(arguments.shots), arguments.pause)
    try:
        walkthrough.run()
        print(f"walkthrough: every step passed; screenshots in {arguments.shots}", flush=True)
        return 0
    except (StepFailed, subprocess.SubprocessError, OSError) as failure:
        print(f"walkthrough: FAILED: {failure}", file=sys.stderr, flush=True)
        try:
            subprocess.run(["import", "-window", "root", os.path.join(arguments.shots, "failure.png")], timeout=30)
            walkthrough.dump_tree(os.path.join(arguments.shots, "failure-accessibility.txt"))
        except Exception:
            pass
        return 1
    finally:
        walkthrough.close()


if __name__ == "__main__":
    sys.exit(main())
