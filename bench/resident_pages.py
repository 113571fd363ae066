#!/usr/bin/env python3
"""The memory a group of processes keeps resident, each physical page counted
once however many of them map it: their own pages (heap, stacks, the web
engine's anonymous memory) plus the pages of the files they map (libraries,
the executable).

PSS divides a shared page among all processes of the machine that map it, so
the PSS of a Qt WebEngine program falls when other programs using the same
libraries run beside it (test suites, other instances) and rises when they
end; this figure depends on the measured processes only.

  resident_pages.py PID...            prints the total in MB ("n/a" when the
                                      page frames cannot be read: they need
                                      CAP_SYS_ADMIN)
  resident_pages.py --by-file PID...  the total, then the largest mappings
"""
import collections
import struct
import sys

PAGE = 4096
PRESENT = 1 << 63
PFN_MASK = (1 << 55) - 1


def mappings(pid):
    """(start, end, name) of each mapping with resident pages, from smaps."""
    current = None
    with open(f'/proc/{pid}/smaps') as smaps:
        for line in smaps:
            head = line.split(None, 5)
            if '-' in head[0] and not head[0].endswith(':'):
                start, end = (int(x, 16) for x in head[0].split('-'))
                current = (start, end, head[5].strip() if len(head) > 5 else '[anonymous]')
            elif head[0] == 'Rss:' and current and int(head[1]) > 0:
                yield current


def frames(pids):
    """page frame -> the name of the first mapping it was found in."""
    seen = {}
    readable = False
    for pid in pids:
        try:
            pagemap = open(f'/proc/{pid}/pagemap', 'rb')
            spans = list(mappings(pid))
        except OSError:
            continue  # the process has ended
        with pagemap:
            for start, end, name in spans:
                if name == '[vsyscall]':
                    continue
                try:
                    pagemap.seek(start // PAGE * 8)
                    data = pagemap.read((end - start) // PAGE * 8)
                except OSError:
                    continue
                for (entry,) in struct.iter_unpack('Q', data):
                    if entry & PRESENT:
                        frame = entry & PFN_MASK
                        if frame:
                            readable = True
                            seen.setdefault(frame, name)
    return seen if readable else None


def main(argv):
    by_file = argv[:1] == ['--by-file']
    pids = [int(p) for p in argv[1 if by_file else 0:]]
    seen = frames(pids)
    if seen is None:
        print('n/a')
        return
    print('%.1f' % (len(seen) * PAGE / 2**20))
    if by_file:
        sizes = collections.Counter(seen.values())
        for name, pages in sizes.most_common(8):
            print('    %7.1f MB  %s' % (pages * PAGE / 2**20, name))


if __name__ == '__main__':
    main(sys.argv[1:])
