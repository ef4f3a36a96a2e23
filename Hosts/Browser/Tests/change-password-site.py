#!/usr/bin/env python3
"""A loopback website with one account whose password can really be changed.

  change-password-site.py STATE PORTFILE CODEFILE [VARIANT] [--hold HELDFILE]

STATE is a JSON file {"user": ..., "password": ...}; it is read at each sign-in and rewritten
whole (a temporary file renamed over it) when the password changes. The ephemeral port on
127.0.0.1 is written to PORTFILE (a file or a named pipe). Signing in asks for a 6-digit code,
written to CODEFILE (a file or a named pipe) for whoever plays the person's phone.

VARIANT: "plain" (the default), "multi-step" (the current password on one page, the new one on
the next), "frame" (the change form inside an iframe), "rules" (the new password field carries
password rules, and a password that breaks them is refused) or "refuse" (every new password is
refused with a visible message).

With --hold, a change is taken and saved, HELDFILE (a file or a named pipe) is written, and the
answer waits until the client goes away (at most 120 seconds).

Nothing secret is logged: the server logs no requests at all.
"""
import html
import http.cookies
import http.server
import json
import os
import re
import secrets
import stat
import sys
import urllib.parse

# Rules a password of the generator's default form breaks: longer, and with one of "!#*".
RULES = "minlength: 28; maxlength: 40; required: lower; required: upper; required: digit; required: [!#*];"
REFUSAL = "This password cannot be used. Choose a different one."


def rules_allow(password):
    return (28 <= len(password) <= 40 and re.search("[a-z]", password) and re.search("[A-Z]", password)
            and re.search("[0-9]", password) and re.search("[!#*]", password)) is not None


def write_atomically(path, text):
    # A named pipe is written as it stands: a test waits on it.
    if stat.S_ISFIFO(os.stat(path).st_mode if os.path.exists(path) else 0):
        with open(path, "w") as f:
            f.write(text)
        return
    temporary = path + ".writing"
    with open(temporary, "w") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)


# Every page ends with the footer a real account site carries. The agents take a page's text as
# settled once it holds a few hundred bytes, and read a shorter page again for seconds first: with
# the footer each page is read once, as a site's page of ordinary length is.
FOOTER = ("<footer><p>Account help: if you did not ask to sign in or to change your password, you can "
          "ignore this page. Your password is never sent to anyone by mail or by phone, and nobody from "
          "the site will ask you for it or for a verification code. Keep your recovery details up to "
          "date on your account page so that you can always get back in.</p></footer>")


def page(title, body):
    return ("<!DOCTYPE html><html><head><meta charset=utf-8><title>%s</title></head><body><h1>%s</h1>%s%s</body></html>"
            % (html.escape(title), html.escape(title), body, FOOTER))


def new_password_fields(variant):
    rules = ' passwordrules="%s"' % RULES if variant == "rules" else ""
    return ('<label for=new>New password</label><input id=new name=new type=password autocomplete=new-password%s>'
            '<label for=confirm>Confirm new password</label><input id=confirm name=confirm type=password autocomplete=new-password>'
            % rules)


def current_password_field():
    return '<label for=current>Current password</label><input id=current name=current type=password autocomplete=current-password>'


class Site(http.server.BaseHTTPRequestHandler):
    # Session identifier -> "code" (signed in, code asked), "in" (signed in), "current" (the
    # current password given on the multi-step road).
    sessions = {}
    code = None

    def log_message(self, *args):
        pass

    def state(self):
        with open(self.server.state_path) as f:
            return json.load(f)

    def session(self):
        cookie = http.cookies.SimpleCookie(self.headers.get("Cookie", ""))
        sid = cookie["sid"].value if "sid" in cookie else None
        return sid, Site.sessions.get(sid)

    def form(self):
        length = min(int(self.headers.get("Content-Length", "0")), 64 * 1024)
        return {k: v[0] for k, v in urllib.parse.parse_qs(self.rfile.read(length).decode()).items()}

    def send(self, status, body, cookie=None):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        if cookie:
            self.send_header("Set-Cookie", "sid=%s; Path=/; HttpOnly; SameSite=Lax" % cookie)
        self.end_headers()
        self.wfile.write(data)

    def redirect(self, where, cookie=None):
        self.send_response(303)
        self.send_header("Location", where)
        self.send_header("Content-Length", "0")
        if cookie:
            self.send_header("Set-Cookie", "sid=%s; Path=/; HttpOnly; SameSite=Lax" % cookie)
        self.end_headers()

    def sign_in_page(self, message=""):
        self.send(200, page("Sign in", message +
                            '<form method=post action=/signin><label for=user>User name</label>'
                            '<input id=user name=user autocomplete=username>'
                            '<label for=password>Password</label><input id=password name=password type=password autocomplete=current-password>'
                            '<button type=submit>Sign in</button></form>'))

    def change_form(self, message=""):
        variant = self.server.variant
        if variant == "multi-step":
            fields, action = current_password_field(), "/change/current"
        else:
            fields, action = current_password_field() + new_password_fields(variant), "/change"
        return ('%s<form method=post action=%s target=_top>%s<button type=submit>%s</button></form>'
                % (message, action, fields, "Continue" if variant == "multi-step" else "Change password"))

    def do_GET(self):
        sid, stage = self.session()
        path = urllib.parse.urlsplit(self.path).path
        if path in ("/", "/signin"):
            return self.sign_in_page()
        # The well-known change-password address leads to the change form (through the sign-in);
        # other well-known addresses are not found, which tells browsers the site keeps to them.
        if path == "/.well-known/change-password":
            return self.redirect("/change")
        if path.startswith("/.well-known/"):
            return self.send(404, page("Not found", ""))
        if path == "/code" and stage == "code":
            return self.send(200, page("Verification code", "<p>Enter the 6-digit code we sent to your phone.</p>"
                                       '<form method=post action=/code><label for=otp>Code</label>'
                                       '<input id=otp name=code inputmode=numeric autocomplete=one-time-code maxlength=6>'
                                       '<button type=submit>Verify</button></form>'))
        if stage not in ("in", "current"):
            return self.redirect("/signin")
        if path == "/account":
            return self.send(200, page("Your account", '<p>You are signed in.</p><p><a href="/change">Change password</a></p>'))
        if path == "/change":
            if self.server.variant == "frame":
                return self.send(200, page("Change password", '<iframe src="/change/form" width=600 height=400 title="Change password"></iframe>'))
            return self.send(200, page("Change password", self.change_form()))
        if path == "/change/form" and self.server.variant == "frame":
            return self.send(200, page("Change password", self.change_form()))
        if path == "/change/new" and stage == "current":
            return self.send(200, page("Choose a new password", '<form method=post action=/change>%s<button type=submit>Change password</button></form>'
                                       % new_password_fields(self.server.variant)))
        if path == "/done":
            return self.send(200, page("Password changed", "<p>Your password has been changed.</p>"))
        self.send(404, page("Not found", ""))

    def do_POST(self):
        sid, stage = self.session()
        path = urllib.parse.urlsplit(self.path).path
        fields = self.form()
        account = self.state()
        if path == "/signin":
            if fields.get("user") != account["user"] or fields.get("password") != account["password"]:
                return self.sign_in_page("<p role=alert>The user name or password is wrong.</p>")
            sid = secrets.token_hex(16)
            Site.sessions[sid] = "code"
            Site.code = "%06d" % secrets.randbelow(1000000)
            write_atomically(self.server.code_path, Site.code + "\n")
            return self.redirect("/code", cookie=sid)
        if path == "/code" and stage == "code":
            if not Site.code or not secrets.compare_digest(fields.get("code", ""), Site.code):
                return self.redirect("/code")
            Site.code = None
            Site.sessions[sid] = "in"
            return self.redirect("/account")
        if stage not in ("in", "current"):
            return self.redirect("/signin")
        if path == "/change/current" and self.server.variant == "multi-step":
            if fields.get("current") != account["password"]:
                return self.send(200, page("Change password", self.change_form("<p role=alert>The current password is wrong.</p>")))
            Site.sessions[sid] = "current"
            return self.redirect("/change/new")
        if path == "/change":
            return self.change(sid, stage, fields, account)
        self.send(404, page("Not found", ""))

    def change(self, sid, stage, fields, account):
        variant = self.server.variant
        refused = None
        if variant != "multi-step" and fields.get("current") != account["password"]:
            refused = "The current password is wrong."
        elif variant == "multi-step" and stage != "current":
            return self.redirect("/change")
        elif not fields.get("new") or fields.get("new") != fields.get("confirm"):
            refused = "The new passwords do not match."
        elif variant == "refuse" or (variant == "rules" and not rules_allow(fields["new"])):
            refused = REFUSAL
        if refused:
            message = "<p role=alert>%s</p>" % refused
            if variant == "multi-step":
                Site.sessions[sid] = "in"
            return self.send(200, page("Change password", self.change_form(message)))
        write_atomically(self.server.state_path, json.dumps({"user": account["user"], "password": fields["new"]}))
        Site.sessions[sid] = "in"
        if self.server.held_path:
            write_atomically(self.server.held_path, "held\n")
            # The answer waits for the client to go away: a read ends when the peer closes.
            self.connection.settimeout(120)
            try:
                while self.connection.recv(1):
                    pass
            except OSError:
                pass
            return
        self.redirect("/done")


def main(argv):
    args = list(argv[1:])
    held = None
    if "--hold" in args:
        i = args.index("--hold")
        held = args[i + 1]
        del args[i:i + 2]
    if len(args) not in (3, 4):
        sys.exit(__doc__)
    state, port_file, code_file = args[:3]
    variant = args[3] if len(args) == 4 else "plain"
    if variant not in ("plain", "multi-step", "frame", "rules", "refuse"):
        sys.exit("unknown variant " + variant)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
    server.daemon_threads = True
    server.state_path, server.code_path, server.variant, server.held_path = state, code_file, variant, held
    with open(port_file, "w") as f:
        f.write(str(server.server_address[1]) + "\n")
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv)
