#!/usr/bin/python3
"""Address books in the Evolution Data Server started by eds.sh, through the
client libraries every EDS application uses (GObject introspection of
libebook and libedataserver). Run by eds.sh with its bus; see there.

    eds-book.py create NAME          a new local address book; prints its UID
    eds-book.py add BOOK FILE|-      adds the vCards of FILE; prints their UIDs
    eds-book.py list BOOK [QUERY]    prints the contacts (all, or those an
                                     EBook query such as
                                     (contains "phone" "1234567") matches)
"""
import sys

import gi

gi.require_version('EBook', '1.2')
gi.require_version('EBookContacts', '1.2')
gi.require_version('EDataServer', '1.2')
from gi.repository import EBook, EBookContacts, EDataServer  # noqa: E402

# Do not wait for the "connected" state: a local book never reaches it (only
# backends with a remote store do), and a program without a main loop cannot
# see the state change anyway, so any wait would run into its full time-out.
NO_WAIT = 0xFFFFFFFF


def open_book(registry, uid):
    source = registry.ref_source(uid)
    if source is None or not source.has_extension(EDataServer.SOURCE_EXTENSION_ADDRESS_BOOK):
        sys.exit(f'eds-book.py: no address book {uid}')
    return EBook.BookClient.connect_sync(source, NO_WAIT, None)


def create(registry, name):
    source = EDataServer.Source.new(None, None)
    source.set_display_name(name)
    source.set_parent('local-stub')
    source.get_extension(EDataServer.SOURCE_EXTENSION_ADDRESS_BOOK).set_backend_name('local')
    registry.commit_source_sync(source, None)
    print(source.get_uid())


def split_vcards(text):
    cards, current = [], []
    for line in text.splitlines():
        current.append(line)
        if line.strip().upper() == 'END:VCARD':
            cards.append('\r\n'.join(current))
            current = []
    if any(line.strip() for line in current):
        sys.exit('eds-book.py: a vCard has no END:VCARD')
    return cards


def add(registry, uid, path):
    text = sys.stdin.read() if path == '-' else open(path, encoding='utf-8').read()
    contacts = [EBookContacts.Contact.new_from_vcard(card) for card in split_vcards(text)]
    if not contacts:
        sys.exit('eds-book.py: no vCards to add')
    _, uids = open_book(registry, uid).add_contacts_sync(contacts, EBookContacts.BookOperationFlags.NONE, None)
    print('\n'.join(uids))


def list_contacts(registry, uid, query='(contains "x-evolution-any-field" "")'):
    _, contacts = open_book(registry, uid).get_contacts_sync(query, None)
    for contact in contacts:
        # vCard lines end in CRLF; plain newlines suit the shell that reads them.
        print(contact.to_string(getattr(EBookContacts.VCardFormat, '30')).replace('\r\n', '\n'))


COMMANDS = {'create': (create, 1, 1), 'add': (add, 2, 2), 'list': (list_contacts, 1, 2)}


def main():
    name, args = (sys.argv[1], sys.argv[2:]) if len(sys.argv) > 1 else ('', [])
    if name not in COMMANDS or not COMMANDS[name][1] <= len(args) <= COMMANDS[name][2]:
        sys.exit(__doc__)
    COMMANDS[name][0](EDataServer.SourceRegistry.new_sync(None), *args)


if __name__ == '__main__':
    main()
