#!/usr/bin/python3
"""A new user's first hour with the real kelvo program, driven through the X server.

Run by scripts/first-hour under a virtual X server. Every step is done with the
keyboard and the mouse (xdotool), the way a user would: window titles, menus
opened with a click and walked with the arrow keys, Tab order, typed text.
What the program stored is read back with the sqlite3 command-line client and
the exported workbooks with openpyxl. Each step leaves a picture in OUT_DIR;
a failing step names itself, leaves a picture of the screen, and ends the run
with status 1.

Usage: first_hour.py KELVO_EXE OUT_DIR WORK_DIR
"""

import contextlib
import csv
import ctypes
import datetime
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

KELVO, OUT, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
HOME = os.path.join(WORK, "home")
DB = os.path.join(HOME, "data", "kelvo", "kelvo.db")
LOG = os.path.join(WORK, "kelvo.log")
TIMEOUT = float(os.environ.get("KELVO_E2E_TIMEOUT", "60"))
IMPORT_ROWS = 3000

# The main window's title is in the language stored when it was built: the
# first start builds it before the wizard stores Spanish.
MAIN_TITLES = {"en": "KELVO \u2013 Personal Finance Assistant",
               "es": "KELVO \u2013 Asistente de Finanzas Personales"}
# The menu bar, in order, as the window builds it (the menus have no mnemonics).
MENUS = ["file", "accounts", "transactions", "budget", "categories", "tags", "recurring",
         "reports", "goals", "tools", "view", "settings", "help"]

program = None
shot_number = 0


class StepFailed(Exception):
    pass


def log(message):
    print(f"first hour: {message}", flush=True)


def run(*args, check=True, capture=True):
    done = subprocess.run(args, check=False, text=True,
                          stdout=subprocess.PIPE if capture else None,
                          stderr=subprocess.PIPE if capture else None)
    if check and done.returncode != 0:
        raise StepFailed(f"{' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout if capture else ""


def xdo(*args, check=True):
    return run("xdotool", *args, check=check)


def wait_for(what, probe, timeout=TIMEOUT, interval=0.1):
    """Polls probe until it returns something truthy; fails the step after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if program is not None and program.poll() is not None:
            raise StepFailed(f"kelvo ended (status {program.returncode}) while waiting for {what}")
        if time.monotonic() > deadline:
            raise StepFailed(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def visible_windows(name):
    out = xdo("search", "--onlyvisible", "--name", name, check=False)
    return [w for w in out.split()]


def window(title, timeout=TIMEOUT):
    """The visible window whose title is exactly title."""
    pattern = "^" + re.escape(title) + "$"
    return wait_for(f"the window '{title}'",
                    lambda: (visible_windows(pattern) or [None])[-1], timeout)


def main_window(language=None, timeout=TIMEOUT):
    """The main window, with its title in the given language or either."""
    titles = [MAIN_TITLES[language]] if language else list(MAIN_TITLES.values())
    pattern = "^(" + "|".join(re.escape(t) for t in titles) + ")$"
    return wait_for("the main window", lambda: (visible_windows(pattern) or [None])[-1], timeout)


def geometry(win):
    out = xdo("getwindowgeometry", "--shell", win)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def focus(win):
    xdo("windowfocus", "--sync", win)


def key(*keys):
    for k in keys:
        xdo("key", "--clearmodifiers", k)
        time.sleep(0.05)


def type_text(text):
    # xdotool types a letter missing from the keyboard map (í, ó, é) by
    # mapping it to a spare key for a moment; alone and slowly, so the
    # program has read the new map before the key arrives.
    for run_text in re.findall(r"[\x00-\x7f]+|[^\x00-\x7f]", text):
        if run_text.isascii():
            xdo("type", "--delay", "15", "--", run_text)
        else:
            time.sleep(0.1)
            xdo("type", "--delay", "120", "--", run_text)
            time.sleep(0.1)
    time.sleep(0.05)


def click(win, x, y, repeat=1):
    """Clicks at (x, y) inside win; negative values count from the right or bottom edge."""
    _, _, w, h = geometry(win)
    if x < 0:
        x += w
    if y < 0:
        y += h
    xdo("mousemove", "--window", win, str(x), str(y))
    time.sleep(0.05)
    xdo("click", "--repeat", str(repeat), "--delay", "80", "1")
    time.sleep(0.1)


def replace_field(text):
    """Replaces the text of the focused field with text."""
    key("ctrl+a")
    type_text(text)


def menu(menu_key, action_index):
    """Opens a menu of the main window with a click on File and the arrow keys,
    then triggers its action_index-th action (separators are skipped)."""
    main = main_window()
    focus(main)
    click(main, 20, 9)
    time.sleep(0.2)
    steps = MENUS.index(menu_key)
    # A click opens File with nothing highlighted; Right opens the next menu
    # with its first action highlighted.
    if steps == 0:
        key("Down")
    for _ in range(steps):
        key("Right")
    for _ in range(action_index):
        key("Down")
    key("Return")


def shot(name):
    global shot_number
    shot_number += 1
    path = os.path.join(OUT, f"{shot_number:02d}-{name}.png")
    time.sleep(0.3)  # the last repaint after the observed change
    run("import", "-window", "root", path)
    return path


def sql(query):
    return run("sqlite3", "-batch", "-noheader", "-separator", "|",
               "file:" + DB + "?mode=ro", query).strip()


def wait_sql(what, query, expected, timeout=TIMEOUT):
    last = {}

    def probe():
        try:
            last["value"] = sql(query)
        except StepFailed as error:
            last["value"] = str(error)
            return False
        return last["value"] == expected
    try:
        wait_for(what, probe, timeout, interval=0.2)
    except StepFailed as error:
        raise StepFailed(f"{error}; last read {last.get('value')!r}, expected {expected!r}")


def expect(condition, message):
    if not condition:
        raise StepFailed(message)


@contextlib.contextmanager
def step(name):
    started = time.monotonic()
    log(f"step {name}")
    try:
        yield
    except Exception as error:  # every failure names its step
        try:
            shot(f"FAILED-{name}")
        except Exception:
            pass
        log(f"step '{name}' FAILED: {error}")
        if os.path.exists(LOG):
            with open(LOG, encoding="utf-8", errors="replace") as program_log:
                tail = program_log.readlines()[-15:]
            log("the program's log ends with:\n" + "".join(tail))
        raise SystemExit(1)
    log(f"step {name} done in {time.monotonic() - started:.1f} s")


def start_program():
    global program
    env = dict(os.environ)
    env.update(HOME=HOME, XDG_DATA_HOME=os.path.join(HOME, "data"),
               XDG_CONFIG_HOME=os.path.join(HOME, "config"),
               XDG_CACHE_HOME=os.path.join(HOME, "cache"),
               XDG_RUNTIME_DIR=os.path.join(HOME, "runtime"))
    env.pop("QT_QPA_PLATFORM", None)
    logfile = open(LOG, "a")
    program = subprocess.Popen([KELVO], env=env, stdout=logfile, stderr=subprocess.STDOUT,
                               cwd=WORK)


def stop_program():
    """Quits with Ctrl+Q as a user would and waits for the process to end."""
    global program
    main = main_window()
    focus(main)
    key("ctrl+q")
    try:
        program.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise StepFailed("kelvo did not end after Ctrl+Q")
    expect(program.returncode == 0, f"kelvo ended with status {program.returncode}")
    program = None



def dialog(title, timeout=TIMEOUT):
    """A dialog of the main window: its X title is its own title, then the program's name."""
    pattern = "^" + re.escape(title) + "( \u2014 .*)?$"
    win = wait_for(f"the dialog '{title}'",
                   lambda: (visible_windows(pattern) or [None])[-1], timeout)
    focus(win)
    time.sleep(0.2)
    return win


def dialog_gone(title, timeout=TIMEOUT):
    pattern = "^" + re.escape(title) + "( \u2014 .*)?$"
    wait_for(f"the dialog '{title}' to close", lambda: not visible_windows(pattern), timeout)


def screen_hash():
    picture = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    return hashlib.sha1(picture.stdout).hexdigest()


def settle(what, timeout=TIMEOUT):
    """Waits until the screen stops changing: three equal pictures in a row, or
    two pictures taking turns (a text cursor blinking in a field). On a busy
    machine the pictures are taken at uneven times and the blink shows as an
    uneven run of its two pictures: eight pictures with only those two in
    them count too."""
    seen = []

    def probe():
        seen.append(screen_hash())
        if len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3]:
            return True
        if len(seen) >= 5 and seen[-1] == seen[-3] == seen[-5] and seen[-2] == seen[-4]:
            return True
        return len(seen) >= 8 and len(set(seen[-8:])) == 2
    wait_for(f"{what} to finish drawing", probe, timeout, interval=0.15)


# What the test typed, per account: the opening balance in cents. The ledger
# must explain every cent of difference between it and the stored balance.
OPENING = {}


def check_balances():
    """Every stored balance is its opening balance plus its ledger."""
    rows = sql("SELECT a.name, a.balance_cents - COALESCE((SELECT SUM(CASE WHEN t.type = 'income' "
               "THEN t.amount_cents ELSE -t.amount_cents END) FROM transactions t "
               "WHERE t.account_id = a.id), 0) FROM accounts a ORDER BY a.id")
    seen = set()
    for line in rows.splitlines():
        name, opening = line.rsplit("|", 1)
        seen.add(name)
        expect(name in OPENING, f"an account the test did not create is stored: {name}")
        expect(int(opening) == OPENING[name],
               f"{name}: balance minus ledger is {opening} cents, opened with {OPENING[name]}")
    expect(seen == set(OPENING), f"accounts stored {sorted(seen)}, expected {sorted(OPENING)}")


def balance(name):
    return int(sql(f"SELECT balance_cents FROM accounts WHERE name = '{name}'"))


def count(query):
    return int(sql(query) or 0)


def prompt(sentence):
    """Types a sentence into the prompt bar at the foot of the main window."""
    main = main_window()
    focus(main)
    click(main, 500, -30)
    key("ctrl+a")
    type_text(sentence)
    key("Return")


# ---------------------------------------------------------------- steps

def first_run_wizard():
    wizard = window("KELVO - Initial setup")
    focus(wizard)
    shot("wizard-welcome")
    key("Return")                        # Next ->
    time.sleep(0.3)
    type_text("Lucía")                   # the name field has the focus
    shot("wizard-profile")
    key("Return")
    time.sleep(0.3)
    key("Home")                          # the language combo: Español is first
    window("KELVO - Configuración inicial")
    shot("wizard-language")
    key("Return")
    time.sleep(0.3)
    type_text("EUR")                     # the currency combo finds EUR - Euro
    # Spanish already picks thousands "." and decimal ","; the check below
    # reads them from the settings the wizard stored.
    shot("wizard-format")
    key("Return")
    time.sleep(0.3)
    type_text("Nómina")                  # the first account card's name
    key("Tab", "Tab", "Tab")             # type Bank, currency EUR, opening balance
    replace_field("2.500,75")
    shot("wizard-accounts")
    key("Return")                        # Comenzar
    main_window()
    wait_sql("the wizard's settings", "SELECT value FROM settings WHERE key IN "
             "('language', 'default_currency', 'number_thousands_separator', "
             "'number_decimal_separator', 'username', 'onboarding_completed') ORDER BY key",
             "EUR\nes\n,\n.\n1\nLucía")
    wait_sql("the wizard's account", "SELECT name || '|' || account_type || '|' || currency || '|' "
             "|| balance_cents || '|' || is_default FROM accounts", "Nómina|bank|EUR|250075|1")
    OPENING["Nómina"] = 250075
    shot("main-window")


def add_account(name, type_key, opening_text, opening_cents, from_toolbar):
    if from_toolbar:
        menu("accounts", 0)              # View accounts, then the page's own button
        time.sleep(0.5)
        main = main_window()
        click(main, 250, 84)             # "+ Agregar cuenta", the first toolbar button
    else:
        menu("accounts", 1)              # Add account
    dialog("Agregar cuenta")
    type_text(name)
    key("Tab", type_key, "Tab", "Tab")   # type, currency (EUR), opening balance
    replace_field(opening_text)
    shot(f"account-{name}")
    key("Return")
    dialog_gone("Agregar cuenta")
    wait_sql(f"the account {name}", f"SELECT balance_cents FROM accounts WHERE name = '{name}'",
             str(opening_cents))
    OPENING[name] = opening_cents


def accounts_page():
    add_account("Ahorro", "Home", "1.234,56", 123456, from_toolbar=False)
    add_account("Visa", "End", "-350,25", -35025, from_toolbar=True)
    expect(sql("SELECT account_type FROM accounts WHERE name = 'Visa'") == "credit",
           "the card is not stored as a credit account")
    check_balances()
    shot("accounts-page")


def pick(win, x, y, text):
    """Opens the drop-down list at (x, y), finds text by typing it, and takes it."""
    click(win, x, y)
    time.sleep(0.3)
    type_text(text)
    key("Return")
    time.sleep(0.2)


def transaction_by_dialog(income, account, amount_text, cents, category, description,
                          date=None):
    before = count("SELECT COUNT(*) FROM transactions")
    menu("transactions", 1)              # Add transaction
    win = dialog("Nueva transacción")
    if income:
        click(win, 185, 84)              # "Ingreso"
    click(win, 200, 170)                 # the amount
    replace_field(amount_text)
    if date is not None:                 # typed whole over today, in the Spanish order
        click(win, 170, 229)
        replace_field(date.strftime("%d/%m/%Y"))
    pick(win, 170, 269, account)         # the account
    click(win, 560, 229)                 # the category search
    type_text(category)
    time.sleep(0.3)
    key("Down", "Return")                # the first match
    click(win, 200, 517)                 # the description
    type_text(description)
    shot(f"transaction-{description.replace(' ', '-')}")
    key("Return")                        # "Guardar transacción"
    dialog_gone("Nueva transacción")
    wait_for("the new transaction",
             lambda: count("SELECT COUNT(*) FROM transactions") == before + 1)
    row = sql("SELECT t.type, t.amount_cents, t.description, a.name FROM transactions t "
              "JOIN accounts a ON a.id = t.account_id ORDER BY t.id DESC LIMIT 1")
    expected = f"{'income' if income else 'expense'}|{cents}|{description}|{account}"
    expect(row == expected, f"stored {row!r}, typed {expected!r}")
    stored_date = sql("SELECT date FROM transactions ORDER BY id DESC LIMIT 1")
    wanted = (date or datetime.date.today()).isoformat()
    expect(stored_date == wanted, f"stored the date {stored_date!r}, expected {wanted!r}")


def transactions_by_dialog():
    today = datetime.date.today()
    # A day earlier in the same year, so the year's budget sums stay as they are.
    earlier = today - datetime.timedelta(days=1) if today.timetuple().tm_yday > 1 else today
    transaction_by_dialog(False, "Nómina", "45,30", 4530, "Supermer", "Compra semanal",
                          date=earlier)
    transaction_by_dialog(True, "Ahorro", "1.250,40", 125040, "Honorarios", "Proyecto web")
    transaction_by_dialog(False, "Visa", "89,99", 8999, "Entreten", "Cine y cena")
    check_balances()


def copied_cell_text():
    """The current cell of the focused table, copied with Ctrl+C."""
    key("ctrl+c")
    time.sleep(0.2)
    return clipboard_text()


def transactions_filter_in_an_earlier_year():
    """A row of last year, found by typing the range whole into the filter bar
    (a stock date field keeps this year's year under a typed one)."""
    last_year = datetime.date.today().year - 1
    day = datetime.date(last_year, 6, 15)
    transaction_by_dialog(False, "Nómina", "12,50", 1250, "Supermer", "Café del año pasado",
                          date=day)
    check_balances()
    menu("transactions", 0)              # the transactions page
    settle("the transactions page")
    main = main_window()
    since, until, apply = (285, 114), (445, 114), (674, 144)   # Desde, Hasta, Aplicar filtro
    for field, typed in ((since, f"{last_year}-01-01"), (until, f"{last_year}-12-31")):
        click(main, *field)
        replace_field(typed)
    click(main, *apply)
    settle("the filtered table")
    shot("transactions-filter-last-year")
    click(main, *since)
    shown = copied_field_text()
    expect(shown == f"{last_year}-01-01", f"the From field shows {shown!r}")
    # Last year's row alone: the first row, and Down finds no other.
    click(main, 238, 210)                # the first row's date
    first = copied_cell_text()
    key("Down")
    below = copied_cell_text()
    expect(first == below == day.isoformat(),
           f"the table filtered on {last_year} lists {first!r}, then {below!r}")

    # Text the field cannot read is refused with a message and applies no
    # other date; it stays in the field.
    click(main, *since)
    replace_field(f"{last_year}-02-30")
    click(main, *apply)
    refusal = message_text("Validación")
    expect(refusal == "Ingresa una fecha válida como aaaa-mm-dd o dd/mm/aaaa.",
           f"the refused From date reads {refusal!r}")
    click(main, *since)
    shown = copied_field_text()
    expect(shown == f"{last_year}-02-30", f"the refused From field shows {shown!r}")
    click(main, 238, 210)
    listed = copied_cell_text()
    expect(listed == day.isoformat(), f"after the refusal the table lists {listed!r}")
    shot("transactions-filter-refused")
    click(main, 761, 144)                # Limpiar: this month again
    settle("the cleared filter")


def transactions_by_sentence():
    for sentence, kind, cents in (("gasté 30 en comida", "expense", 3000),
                                  ("recibí 1.000,50 de salario", "income", 100050)):
        before = count("SELECT COUNT(*) FROM transactions")
        prompt(sentence)
        wait_for(f"the transaction of '{sentence}'",
                 lambda: count("SELECT COUNT(*) FROM transactions") == before + 1)
        row = sql("SELECT type, amount_cents FROM transactions ORDER BY id DESC LIMIT 1")
        expect(row == f"{kind}|{cents}", f"'{sentence}' stored {row!r}, expected {kind} {cents}")
        shot("sentence-" + kind)
    check_balances()


def sentence_with_thousands_point():
    # The book groups thousands with ".": "1.500" is fifteen hundred, not 1,50.
    sentence = "recibí 1.500 de nómina"
    before = count("SELECT COUNT(*) FROM transactions")
    prompt(sentence)
    wait_for(f"the transaction of '{sentence}'",
             lambda: count("SELECT COUNT(*) FROM transactions") == before + 1)
    row = sql("SELECT type, printf('%.2f', amount_cents / 100.0) FROM transactions "
              "ORDER BY id DESC LIMIT 1")
    expect(row == "income|1500.00", f"'{sentence}' stored {row!r}, expected income 1500.00")
    shot("sentence-thousands-point")
    check_balances()


def transfer_dialog(title, menu_index, source, target, amount_text, cents, description):
    before = count("SELECT COUNT(*) FROM transactions")
    menu("transactions", menu_index)
    win = dialog(title)
    replace_field(amount_text)           # the amount has the focus
    pick(win, 232, 175, source)          # from
    pick(win, 597, 175, target)          # to
    click(win, 402, 385)                 # the description
    type_text(description)
    shot(title.replace(" ", "-"))
    key("Return")
    dialog_gone(title)
    wait_for("the two rows of the transfer",
             lambda: count("SELECT COUNT(*) FROM transactions") == before + 2)
    rows = sql("SELECT a.name, t.type, t.amount_cents, t.is_transfer, t.description "
               "FROM transactions t JOIN accounts a ON a.id = t.account_id "
               "ORDER BY t.id DESC LIMIT 2").splitlines()
    expected = [f"{target}|income|{cents}|1|{description}",
                f"{source}|expense|{cents}|1|{description}"]
    expect(rows == expected, f"stored {rows}, expected {expected}")


def transfer_and_card_payment():
    nomina, ahorro, visa = balance("Nómina"), balance("Ahorro"), balance("Visa")
    transfer_dialog("Transferencia entre cuentas", 2, "Nómina", "Ahorro", "500,00", 50000,
                    "Ahorro mensual")
    transfer_dialog("Pago de tarjeta de crédito", 3, "Ahorro", "Visa", "200,25", 20025,
                    "Pago Visa")
    expect(balance("Nómina") == nomina - 50000, "the transfer did not leave Nómina")
    expect(balance("Ahorro") == ahorro + 50000 - 20025, "Ahorro does not show both moves")
    expect(balance("Visa") == visa + 20025, "the card payment did not reach the card")
    check_balances()


def file_dialog(title, path):
    """The file picker: the file-name field has the focus; a whole path opens it."""
    dialog(title)
    key("ctrl+a")
    type_text(path)
    shot("file-" + title.replace(" ", "-").replace("\u2026", ""))
    key("Return")
    dialog_gone(title)


def message_text(title):
    """A message box's text, copied from its label (a triple click selects it),
    before the box is closed with Return."""
    box = dialog(title)
    shot("message-" + title.replace(" ", "-"))
    click(box, 90, 17, repeat=3)         # the text, right of the icon
    key("ctrl+c")
    time.sleep(0.2)
    text = clipboard_text()
    key("Return")
    dialog_gone(title)
    return text


def message(title):
    """A message box: waits for it, takes its picture and closes it with Return."""
    dialog(title)
    shot("message-" + title.replace(" ", "-"))
    key("Return")
    dialog_gone(title)


IMPORT_SUMS = {}


def write_import_file(path):
    """A year of everyday rows, in the program's own column names and plain decimals."""
    today = datetime.date.today()
    first = datetime.date(today.year, 1, 1)
    span = (today - first).days + 1
    kinds = [("expense", "Supermercado y Despensa", "Nómina"), ("expense", "Transporte", "Visa"),
             ("income", "Honorarios Freelance", "Nómina"), ("expense", "Internet y Telefonía",
                                                            "Nómina")]
    with open(path, "w", newline="", encoding="utf-8") as out:
        writer = csv.writer(out)
        writer.writerow(["date", "type", "amount", "account_name", "category", "description"])
        for i in range(IMPORT_ROWS):
            kind, category, account = kinds[i % len(kinds)]
            cents = 100 + (i * 7919) % 250000
            if kind == "income":
                cents += 50000
            day = first + datetime.timedelta(days=(i * 37) % span)
            writer.writerow([day.isoformat(), kind, f"{cents // 100}.{cents % 100:02d}", account,
                             category, f"Importada {i + 1}"])
            sign = 1 if kind == "income" else -1
            IMPORT_SUMS[account] = IMPORT_SUMS.get(account, 0) + sign * cents


def csv_import():
    path = os.path.join(WORK, "movimientos.csv")
    write_import_file(path)
    before = {name: balance(name) for name in OPENING}
    stored = count("SELECT COUNT(*) FROM transactions")
    menu("file", 0)                      # Importar transacciones…
    file_dialog("Importar transacciones\u2026", path)
    wait_for("the imported rows",
             lambda: count("SELECT COUNT(*) FROM transactions") == stored + IMPORT_ROWS,
             timeout=TIMEOUT * 3)
    message("Importación completada")
    for name, delta in IMPORT_SUMS.items():
        expect(balance(name) == before[name] + delta,
               f"{name} moved by {balance(name) - before[name]} cents, the file holds {delta}")
    imported = sql("SELECT COUNT(*), SUM(amount_cents) FROM transactions "
                   "WHERE description LIKE 'Importada %'")
    expect(imported.split("|")[0] == str(IMPORT_ROWS), f"imported rows: {imported}")
    check_balances()
    shot("transactions-after-import")


def xlsx_export():
    path = os.path.join(WORK, "export", "movimientos.xlsx")
    menu("file", 1)                      # Exportar transacciones…
    file_dialog("Exportar transacciones\u2026", path)
    message("Exportación completada")
    wait_for("the exported workbook", lambda: os.path.exists(path))
    check = run("/usr/bin/python3", "-c", READ_TRANSACTIONS_XLSX, path, DB, check=False)
    expect(check.strip() == "ok", f"the exported workbook does not match the ledger: {check}")


# Reads the exported workbook with openpyxl and compares it with the ledger
# row by row (id, date, type, amount in cents, account, description).
READ_TRANSACTIONS_XLSX = r"""
import sqlite3, sys
from decimal import Decimal
import openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
sheet = book.worksheets[0]
rows = sheet.iter_rows(values_only=True)
header = [str(h) for h in next(rows)]
col = {name: header.index(name) for name in
       ("id", "date", "type", "amount", "account_name", "description")}
got = {}
for row in rows:
    amount = int((Decimal(str(row[col["amount"]])) * 100).to_integral_value())
    date = row[col["date"]]
    date = date.date().isoformat() if hasattr(date, "date") else str(date)[:10]
    got[int(row[col["id"]])] = (date, row[col["type"]], amount, row[col["account_name"]],
                                row[col["description"]] or None)
db = sqlite3.connect("file:" + sys.argv[2] + "?mode=ro", uri=True)
want = {r[0]: (r[1], r[2], r[3], r[4], r[5] or None) for r in db.execute(
    "SELECT t.id, t.date, t.type, t.amount_cents, a.name, t.description FROM transactions t "
    "LEFT JOIN accounts a ON a.id = t.account_id")}
if got != want:
    missing = sorted(set(want) - set(got))[:5]
    extra = sorted(set(got) - set(want))[:5]
    wrong = [(k, got[k], want[k]) for k in sorted(set(got) & set(want)) if got[k] != want[k]][:3]
    print(f"{len(got)} rows in the workbook, {len(want)} stored; missing {missing}, "
          f"extra {extra}, different {wrong}")
else:
    print("ok")
"""


def dashboard():
    main = main_window()
    focus(main)
    click(main, 60, 72)                  # the sidebar's first row
    settle("the dashboard")
    shot("dashboard")


def budget_with_formula():
    menu("budget", 1)                    # New budget
    dialog("Nuevo presupuesto")
    type_text("ppto2026")                # the code field has the focus; year and EUR stay
    shot("budget-create")
    key("Return")
    dialog_gone("Nuevo presupuesto")
    year = datetime.date.today().year
    wait_sql("the new budget", "SELECT code || '|' || year || '|' || currency FROM budget_master",
             f"ppto2026|{year}|EUR")
    settle("the budget grid")
    main = main_window()
    # January of the fourth income row (Honorarios Freelance: the income
    # categories stand in name order under their header row): a click on the
    # first one, three arrows down and F2 open the cell's editor.
    click(main, 422, 375)
    key("Down", "Down", "Down", "F2")
    time.sleep(0.3)
    replace_field("=1200+300,5")
    shot("budget-formula")
    key("Return")
    wait_sql("the formula's value in January", "SELECT c.name, d.month, d.amount_cents "
             "FROM budget_detail d JOIN categories c ON c.id = d.category_id "
             "WHERE d.amount_cents <> 0", "Honorarios Freelance|1|150050")
    settle("the budget totals")
    shot("budget-plan")


def budget_comparison_export():
    main = main_window()
    click(main, 536, 129)                # "Cargar presupuesto", the first toolbar button
    settle("the loaded budget")
    # Along the toolbar with Tab: new, delete, set as default, propose, compare.
    key("Tab", "Tab", "Tab", "Tab", "Tab", "space")
    settle("the comparison with actuals")
    shot("budget-comparison")
    key("Tab", "Tab", "space")           # past the monthly tracking to "Exportar Excel"
    path = os.path.join(WORK, "export", "comparativo.xlsx")
    file_dialog("Exportar comparación a Excel", path)
    message("Exportación completada")
    wait_for("the comparison workbook", lambda: os.path.exists(path))
    check = run("/usr/bin/python3", "-c", READ_COMPARISON_XLSX, path, DB, check=False)
    expect(check.strip() == "ok", f"the comparison workbook does not match the ledger: {check}")


# Reads the budget comparison workbook with openpyxl: the quarterly real,
# plan and variance of the categories the test used, against the ledger and
# the plan stored.
READ_COMPARISON_XLSX = r"""
import sqlite3, sys
from decimal import Decimal
import openpyxl
sheet = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
rows = [r for r in sheet.iter_rows(values_only=True)]
header_at = next(i for i, r in enumerate(rows) if r and r[0] == "Categoría")
header = list(rows[header_at])
expected_header = ["Categoría"] + [f"T{q} {k}" for q in range(1, 5)
                                   for k in ("Real", "PPTO", "Var")] + [
    "Año Real", "Año PPTO", "Año Var"]
if header != expected_header:
    sys.exit(f"header {header}")
by_name = {r[0]: r for r in rows[header_at + 1:] if r and r[0]}
db = sqlite3.connect("file:" + sys.argv[2] + "?mode=ro", uri=True)
year = db.execute("SELECT year FROM budget_master").fetchone()[0]
cents = lambda v: int((Decimal(str(v)) * 100).to_integral_value())
problems = []
for name in ("Honorarios Freelance", "Transporte", "Supermercado y Despensa"):
    row = by_name.get(name)
    if row is None:
        problems.append(f"no row for {name}")
        continue
    year_real = year_plan = 0
    for q in range(4):
        first, last = f"{year}-{3 * q + 1:02d}-01", f"{year}-{3 * q + 3:02d}-31"
        real = db.execute("SELECT COALESCE(SUM(amount_cents), 0) FROM transactions "
                          "WHERE category = ? AND is_transfer = 0 AND date BETWEEN ? AND ?",
                          (name, first, last)).fetchone()[0]
        plan = db.execute("SELECT COALESCE(SUM(d.amount_cents), 0) FROM budget_detail d "
                          "JOIN categories c ON c.id = d.category_id WHERE c.name = ? "
                          "AND d.month BETWEEN ? AND ?", (name, 3 * q + 1, 3 * q + 3)).fetchone()[0]
        got = [cents(v) for v in row[1 + 3 * q: 4 + 3 * q]]
        if got != [real, plan, real - plan]:
            problems.append(f"{name} T{q + 1}: {got}, ledger and plan give {[real, plan, real - plan]}")
        year_real += real
        year_plan += plan
    got = [cents(v) for v in row[13:16]]
    if got != [year_real, year_plan, year_real - year_plan]:
        problems.append(f"{name} year: {got}")
plan = by_name.get("Honorarios Freelance")
if plan is not None and cents(plan[2]) != 150050:
    problems.append(f"the formula cell reads {plan[2]} in the workbook")
print("; ".join(problems) if problems else "ok")
"""


REPORT_KINDS = ["total", "category", "account-trend", "cash-flow", "tags", "budget-vs-actual",
                "balances"]


def reports():
    menu("reports", 0)                   # Total ingresos y gastos
    settle("the reports page")
    main = main_window()
    for index, name in enumerate(REPORT_KINDS):
        click(main, 535, 96)             # the report kind
        time.sleep(0.3)
        key("Home")
        for _ in range(index):
            key("Down")
        key("Return")
        time.sleep(0.2)
        click(main, -74, 96)             # Aplicar
        settle(f"the report {name}")
        shot(f"report-{name}")


def monthly_analysis():
    menu("reports", 4)                   # Análisis KELVO
    settle("the analysis page")
    main = main_window()
    click(main, 528, 84)                 # Update report
    settle("the monthly analysis")
    shot("monthly-analysis")


def savings_goal():
    menu("goals", 1)                     # Agregar meta
    dialog("Agregar meta de ahorro")
    type_text("Vacaciones")
    key("Tab")
    replace_field("3.000,00")
    key("Tab")
    next_year = datetime.date.today().year + 1
    type_text(str(next_year))            # the year part of the target date
    shot("goal-add")
    key("Return")
    dialog_gone("Agregar meta de ahorro")
    wait_sql("the goal", "SELECT target_amount_cents || '|' || current_amount_cents || '|' || "
             "substr(target_date, 1, 4) FROM savings_goals WHERE name = 'Vacaciones'",
             f"300000|0|{next_year}")
    menu("goals", 2)                     # Contribuir a meta: the new goal is selected
    dialog("Contribuir a: Vacaciones")
    key("Tab")
    replace_field("250,00")
    shot("goal-contribute")
    key("Return")
    dialog_gone("Contribuir a: Vacaciones")
    wait_sql("the contribution", "SELECT current_amount_cents FROM savings_goals "
             "WHERE name = 'Vacaciones'", "25000")
    settle("the goal cards")
    shot("goals-page")
    check_balances()


class _SelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _Event(ctypes.Union):
    _fields_ = [("selection", _SelectionEvent), ("pad", ctypes.c_long * 24)]


def clipboard_text(timeout=3.0):
    """The X clipboard's text as UTF-8, read with Xlib itself (the test
    machine has no clipboard tool); None when nobody holds it."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    expect(display, "cannot open the X display")
    try:
        win = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
        clipboard = x.XInternAtom(display, b"CLIPBOARD", 0)
        utf8 = x.XInternAtom(display, b"UTF8_STRING", 0)
        prop = x.XInternAtom(display, b"KELVO_E2E_CLIPBOARD", 0)
        x.XConvertSelection(display, clipboard, utf8, prop, win, 0)
        deadline = time.monotonic() + timeout
        event = _Event()
        while True:
            while x.XPending(display):
                x.XNextEvent(display, ctypes.byref(event))
                if event.selection.type == 31:  # SelectionNotify
                    break
            else:
                expect(time.monotonic() < deadline, "the clipboard did not answer")
                time.sleep(0.02)
                continue
            break
        if event.selection.property == 0:
            return None
        kind, form = ctypes.c_ulong(), ctypes.c_int()
        items, rest, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        x.XGetWindowProperty(display, win, prop, 0, 65536, 1, 0, ctypes.byref(kind),
                             ctypes.byref(form), ctypes.byref(items), ctypes.byref(rest),
                             ctypes.byref(data))
        text = ctypes.string_at(data, items.value).decode("utf-8") if data.value else ""
        if data.value:
            x.XFree(data)
        x.XDestroyWindow(display, win)
        return text
    finally:
        x.XCloseDisplay(display)


def copied_field_text():
    """The focused field's number, copied with Ctrl+A, Ctrl+C (a spin box
    selects its number without prefix and suffix)."""
    key("ctrl+a", "ctrl+c")
    time.sleep(0.2)
    return clipboard_text()


def calculator_in_the_users_separators():
    menu("tools", 0)                     # Calculadora de interés compuesto
    win = dialog("Calculadora de Interés Compuesto")
    # The schedule below takes Tab for its cells: the fields are clicked.
    fund_at, rate_at = (400, 51), (400, 85)
    for (x, y), typed in ((rate_at, "3,5"), (fund_at, "10.000")):
        click(win, x, y)
        replace_field(typed)
        key("Tab")                       # commits the entry
    click(win, *rate_at)
    rate = copied_field_text()
    expect(rate == "3,5000", f"the rate '3,5' shows as {rate!r}")
    click(win, *fund_at)
    fund = copied_field_text()
    expect(fund == "10.000,00", f"the fund '10.000' shows as {fund!r}")
    settle("the recomputed projection")
    shot("calculator-separators")
    key("Escape")
    dialog_gone("Calculadora de Interés Compuesto")


def amount_in_the_other_separators():
    """In this book "." groups thousands and "," is the decimal: "12.50" is no
    amount. Save refuses it and stores nothing; the text stays as typed."""
    before = count("SELECT COUNT(*) FROM transactions")
    menu("transactions", 1)              # Add transaction
    win = dialog("Nueva transacción")
    click(win, 200, 170)                 # the amount
    replace_field("12.50")
    click(win, 200, 517)                 # the description
    type_text("Café mal escrito")
    shot("transaction-amount-other-separators")
    key("Return")                        # "Guardar transacción"
    refusal = message_text("Validación")
    expect(refusal == "Ingresa un monto válido. Este libro escribe los números como 1.234,56.",
           f"the refusal reads {refusal!r}")
    win = dialog("Nueva transacción")    # still open
    expect(count("SELECT COUNT(*) FROM transactions") == before,
           "an amount the form refused was stored")
    click(win, 200, 170)
    shown = copied_field_text()
    expect(shown == "12.50", f"the refused amount shows as {shown!r}")
    key("Escape")                        # Cancelar
    dialog_gone("Nueva transacción")
    expect(count("SELECT COUNT(*) FROM transactions") == before, "the cancelled form stored a row")
    check_balances()


def snapshot():
    """What a user would call "everything": accounts, ledger, goals, budget, settings."""
    return "\n".join([
        sql("SELECT name, account_type, currency, balance_cents, is_default FROM accounts "
            "ORDER BY name"),
        sql("SELECT COUNT(*), SUM(amount_cents), SUM(is_transfer), MAX(id) FROM transactions"),
        sql("SELECT type, SUM(amount_cents) FROM transactions GROUP BY type ORDER BY type"),
        sql("SELECT name, target_amount_cents, current_amount_cents, target_date FROM savings_goals "
            "ORDER BY name"),
        sql("SELECT b.code, b.year, d.category_id, d.month, d.amount_cents FROM budget_detail d "
            "JOIN budget_master b ON b.id = d.budget_id WHERE d.amount_cents <> 0"),
        sql("SELECT key, value FROM settings WHERE key IN ('language', 'default_currency', "
            "'number_thousands_separator', 'number_decimal_separator', 'username') ORDER BY key"),
    ])


SNAPSHOT = {}


def backup_and_restore():
    path = os.path.join(WORK, "respaldos", "kelvo-respaldo.db")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    SNAPSHOT["backup"] = snapshot()
    menu("file", 2)                      # Respaldar base de datos…
    file_dialog("Respaldar base de datos", path)
    message("Respaldo completado")
    expect(os.path.getsize(path) > 0, "the backup file is empty")
    check = run("sqlite3", "file:" + path + "?mode=ro",
                "PRAGMA integrity_check; SELECT COUNT(*) FROM transactions")
    stored = sql("SELECT COUNT(*) FROM transactions")
    expect(check.split() == ["ok", stored],
           f"the backup does not hold the ledger of {stored} rows: {check.strip()}")

    # A change after the backup, which the restore must undo.
    before = count("SELECT COUNT(*) FROM transactions")
    prompt("gasté 12,50 en café")
    wait_for("the transaction after the backup",
             lambda: count("SELECT COUNT(*) FROM transactions") == before + 1)
    row = sql("SELECT type, amount_cents FROM transactions ORDER BY id DESC LIMIT 1")
    expect(row == "expense|1250", f"'gasté 12,50 en café' stored {row!r}")
    expect(snapshot() != SNAPSHOT["backup"], "the change after the backup is not stored")

    menu("file", 3)                      # Restaurar base de datos…
    file_dialog("Restaurar base de datos", path)
    dialog("Confirmar restauración")
    shot("restore-confirm")
    key("alt+s")                         # Sí: Qt's own buttons speak Spanish too
    message("Restauración completada")
    wait_for("the restored data", lambda: snapshot() == SNAPSHOT["backup"])
    check_balances()
    settle("the window after the restore")
    shot("after-restore")


def restart():
    stop_program()
    start_program()
    main = main_window("es")             # now built in the language the wizard stored
    focus(main)
    settle("the window after the restart")
    expect(not visible_windows("^KELVO - "), "the wizard came back after the restart")
    expect(snapshot() == SNAPSHOT["backup"], "the data changed across the restart")
    check_balances()
    shot("restart-dashboard")
    for menu_key, action, name in (("accounts", 0, "accounts"), ("transactions", 0, "transactions"),
                                   ("budget", 0, "budget"), ("goals", 0, "goals"),
                                   ("reports", 4, "analysis")):
        menu(menu_key, action)
        settle(f"the {name} page")
        shot(f"restart-{name}")


STEPS = [
    ("first-run wizard", first_run_wizard),
    ("accounts page", accounts_page),
    ("transaction dialog", transactions_by_dialog),
    ("the transactions filter in an earlier year", transactions_filter_in_an_earlier_year),
    ("sentences in the prompt bar", transactions_by_sentence),
    ("a sentence with a thousands point", sentence_with_thousands_point),
    ("transfer and card payment", transfer_and_card_payment),
    ("CSV import", csv_import),
    ("XLSX export", xlsx_export),
    ("dashboard", dashboard),
    ("budget with a formula cell", budget_with_formula),
    ("budget comparison workbook", budget_comparison_export),
    ("each report kind", reports),
    ("monthly analysis", monthly_analysis),
    ("savings goal and contribution", savings_goal),
    ("calculator in the user's separators", calculator_in_the_users_separators),
    ("an amount in the other separators is refused", amount_in_the_other_separators),
    ("backup and restore", backup_and_restore),
    ("restart", restart),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        if old.endswith(".png"):
            os.remove(os.path.join(OUT, old))
    os.makedirs(os.path.join(HOME, "runtime"), mode=0o700, exist_ok=True)
    started = time.monotonic()
    with step("start"):
        start_program()
    only = os.environ.get("KELVO_E2E_UNTIL")  # a step name: stop after it, leave kelvo running
    for name, action in STEPS:
        with step(name):
            action()
        if only and name == only:
            log(f"stopping early as asked; kelvo keeps running as process {program.pid}")
            return
    with step("quit"):
        stop_program()
    log(f"all steps passed in {time.monotonic() - started:.0f} s; pictures in {OUT}")


if __name__ == "__main__":
    try:
        main()
    finally:
        if program is not None and program.poll() is None and not os.environ.get("KELVO_E2E_UNTIL"):
            program.kill()
        if os.path.exists(LOG):
            shutil.copy(LOG, os.path.join(OUT, "kelvo.log"))
