#!/usr/bin/python3
"""Drives the demo launcher from outside its process, as a user would, through the accessibility bus.

Run inside scripts/window-session. Starts the demo service and the demo launcher as separate processes, walks
through start-up with the service down, account creation, approval, sign-in, a restart as a returning user,
installation, opening, another restart and sign-out, asserts each step by what the window shows and saves a
screenshot per step.

    walkthrough.py --bin BUILD/bin --shots DIR [--pause SECONDS]
"""

import argparse
import os
import platform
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
        self.service_log = os.path.join(self.state, "service.log")
        self.service = None
        self.launcher = None
        self.step_number = 0

    # Processes.
    def start_service(self):
        # The service's own lines go to its log, which a failure shows.
        with open(self.service_log, "a") as log:
            self.service = subprocess.Popen(
                [os.path.join(self.binaries, "quorvessa-demo-service"), "--state", self.state, "--port",
                 str(self.port), "--download-delay", "3000"], stdout=log, stderr=log)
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

    def approve_command(self, email):
        return [os.path.join(self.binaries, "quorvessa-demo-service"), "approve", email, "--state", self.state]

    def approve(self, email):
        with open(self.service_log, "a") as log:
            subprocess.run(self.approve_command(email), check=True, timeout=30, stdout=log, stderr=log)

    # The private display has no window manager to close the window with; ending the process leaves what
    # quitting does, as nothing is written at exit.
    def quit_launcher(self):
        self.launcher.terminate()
        self.launcher.wait(timeout=20)
        self.wait(lambda: self.application() is None, "the window to go")

    def opened_application(self):
        try:
            with open(self.marker) as marker:
                return int(marker.read().strip())
        except (OSError, ValueError):
            return None

    def close(self):
        # The application that the launcher opened goes first, while its display is still there.
        pid = self.opened_application()
        if pid:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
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
        print(f"walkthrough: step {self.step_number}: {title}", flush=True)

    def dump_tree(self, path):
        with open(path, "w") as out:
            for node in self.find_all(lambda node: True):
                try:
                    out.write(f"{node.getRoleName()}\t{node.name!r}\tshowing={self.showing(node)}\n")
                except Exception:
                    pass

    def descendants(self, node, depth=0):
        found = []
        if node is None or depth > 30:
            return found
        try:
            for index in range(node.childCount):
                child = node.getChildAtIndex(index)
                if child is not None:
                    found.append(child)
                    found.extend(self.descendants(child, depth + 1))
        except Exception:
            pass
        return found

    # The product card around the version line: its nearest ancestor that holds buttons.
    def product_card(self, version):
        lines = self.visible(f"Version {version}", [pyatspi.ROLE_LABEL])
        if len(lines) != 1:
            return None
        node = lines[0].parent
        while node is not None:
            if any(child.getRole() == pyatspi.ROLE_PUSH_BUTTON for child in self.descendants(node)):
                return node
            node = node.parent
        return None

    # What the card shows, read as a screen reader would; the words of the first failure, or None.
    def card_fault(self, installed):
        card = self.product_card("1.0.0")
        if card is None:
            return "no product card with its version line"
        shown = [node for node in self.descendants(card) if self.showing(node)]
        labels = [node.name for node in shown if node.getRole() == pyatspi.ROLE_LABEL]
        buttons = {node.name: node.getState().contains(pyatspi.STATE_ENABLED)
                   for node in shown if node.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        processor = "Apple silicon" if platform.machine() in ("aarch64", "arm64") else "Intel Mac"
        for text in ("Quor Vessa", "A thoughtful workspace for laser design, image tracing, and precise job control.",
                     "Design", "Trace", "Control", "Installed on this Mac" if installed else "Ready to install",
                     processor):
            if text not in labels:
                return f'no "{text}" on the card (it shows {labels})'
        expected = {"Reinstall": True, "Open Quor Vessa": True} if installed else {"Install": True}
        if buttons != expected:
            return f"the card's buttons are {buttons}, not {expected}"
        if any(node.getRole() == pyatspi.ROLE_PROGRESS_BAR for node in shown):
            return "the card shows a progress bar"
        return None

    # Quits and starts the launcher again in the same home and keyring: the library comes back as it was.
    def return_to_the_library(self, installed, title):
        self.quit_launcher()
        self.start_launcher()
        self.wait_visible("Refresh", [pyatspi.ROLE_PUSH_BUTTON])
        try:
            self.wait(lambda: self.card_fault(installed) is None, "the product card", seconds=20)
        except StepFailed:
            raise StepFailed(f"returning user: {self.card_fault(installed)}")
        self.screenshot(title)

    # The steps.
    def run(self):
        # The service exists once, so that its CA is there, then goes down before the launcher starts.
        self.start_service()
        print(f"walkthrough: the demo service answers at 127.0.0.1:{self.port} (state in {self.state})", flush=True)
        print(f"walkthrough: approve an account with: {' '.join(self.approve_command('EMAIL'))}", flush=True)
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
        self.return_to_the_library(installed=False, title="returning")

        self.press("Install")
        self.wait_visible("%", contains=True)
        self.screenshot("installing")
        self.wait_visible("Open Quor Vessa")
        self.screenshot("installed")

        self.press("Open Quor Vessa")
        self.wait(lambda: os.path.exists(self.marker), "the installed application to start")
        self.screenshot("opened")
        self.return_to_the_library(installed=True, title="returning-installed")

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
        print("walkthrough: every step passed", flush=True)
        return 0
    except (StepFailed, subprocess.SubprocessError, OSError) as failure:
        print(f"walkthrough: FAILED: {failure}", file=sys.stderr, flush=True)
        try:
            with open(walkthrough.service_log) as log:
                sys.stderr.write(log.read())
        except OSError:
            pass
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
