#!/usr/bin/python3
"""Address books in the Evolution Data Server started by eds.sh, through the
client libraries every EDS application uses (GObject introspection of
libebook and libedataserver). Run by eds.sh with its bus; see there.

    eds-book.py create NAME          a new local address book; prints its UID
    eds-book.py add BOOK FILE|-      adds the vCards of FILE; prints their UIDs
    eds-book.py list BOOK [QUERY]    prints the contacts (all, or those an
                                     EBook query such as
                                     (contains "phone" "1234567") matches)
    eds-book.py modify BOOK FILE|-   replaces the contacts with the UIDs of
                                     the vCards of FILE by those vCards
    eds-book.py enable BOOK yes|no   enables or disables the book
    eds-book.py delete BOOK          removes the book and its contacts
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
    return EBook.BookClient.connect_sync(book_source(registry, uid), NO_WAIT, None)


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


def read_contacts(path):
    text = sys.stdin.read() if path == '-' else open(path, encoding='utf-8').read()
    contacts = [EBookContacts.Contact.new_from_vcard(card) for card in split_vcards(text)]
    if not contacts:
        sys.exit('eds-book.py: no vCards in the input')
    return contacts


def add(registry, uid, path):
    contacts = read_contacts(path)
    _, uids = open_book(registry, uid).add_contacts_sync(contacts, EBookContacts.BookOperationFlags.NONE, None)
    print('\n'.join(uids))


def modify(registry, uid, path):
    open_book(registry, uid).modify_contacts_sync(read_contacts(path), EBookContacts.BookOperationFlags.NONE, None)


def book_source(registry, uid):
    source = registry.ref_source(uid)
    if source is None or not source.has_extension(EDataServer.SOURCE_EXTENSION_ADDRESS_BOOK):
        sys.exit(f'eds-book.py: no address book {uid}')
    return source


def enable(registry, uid, state):
    if state not in ('yes', 'no'):
        sys.exit('eds-book.py: enable BOOK yes|no')
    source = book_source(registry, uid)
    source.set_enabled(state == 'yes')
    source.write_sync(None)


def delete(registry, uid):
    book_source(registry, uid).remove_sync(None)


def list_contacts(registry, uid, query='(contains "x-evolution-any-field" "")'):
    _, contacts = open_book(registry, uid).get_contacts_sync(query, None)
    for contact in contacts:
        # vCard lines end in CRLF; plain newlines suit the shell that reads them.
        print(contact.to_string(getattr(EBookContacts.VCardFormat, '30')).replace('\r\n', '\n'))


COMMANDS = {'create': (create, 1, 1), 'add': (add, 2, 2), 'list': (list_contacts, 1, 2),
            'modify': (modify, 2, 2), 'enable': (enable, 2, 2), 'delete': (delete, 1, 1)}


def main():
    name, args = (sys.argv[1], sys.argv[2:]) if len(sys.argv) > 1 else ('', [])
    if name not in COMMANDS or not COMMANDS[name][1] <= len(args) <= COMMANDS[name][2]:
        sys.exit(__doc__)
    COMMANDS[name][0](EDataServer.SourceRegistry.new_sync(None), *args)


if __name__ == '__main__':
    main()
