#!/usr/bin/env python3
"""The layering check on small source trees: an upward include, a circle and
a folder off the list each fail it, with their place; a tree whose includes
run down passes."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-layers.py')


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as handle:
                handle.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout.replace(root + '/', '')


class CheckLayersTest(unittest.TestCase):
    def test_includes_running_down_pass(self):
        code, out = run({
            'foundation/Value.h': '#pragma once\n#include "platform/Result.h"\n#include <QString>\n',
            'ui/View.cpp': '#include "ui/View.h"\n#include "foundation/Value.h"\n#include "BuildInfo.h"\n',
            'ui/View.h': '#pragma once\n',
            'platform/Result.h': '#pragma once\n',
            'main.cpp': '#include "ui/View.h"\n',
        })
        self.assertEqual(code, 0, out)
        self.assertIn('0 upward includes between 0 folder pairs, 0 circles', out)

    def test_upward_include_and_circle_fail_with_their_places(self):
        code, out = run({
            'foundation/Value.h': '#pragma once\n\n#include "store/Repository.h"\n',
            'store/Repository.h': '#pragma once\n#include "foundation/Value.h"\n',
            'capture/Facade.cpp': '// #include "app/Flow.h" in a comment is no include\n  #  include "app/Flow.h"\n',
            'app/Flow.h': '#pragma once\n',
        })
        self.assertEqual(code, 1, out)
        self.assertIn('foundation/Value.h:3: includes upward (foundation -> store)', out)
        self.assertIn('capture/Facade.cpp:2: includes upward (capture -> app)', out)
        self.assertIn('circle: foundation <-> store', out)
        self.assertNotIn('Facade.cpp:1', out)
        self.assertIn('2 upward includes between 2 folder pairs, 1 circles', out)

    def test_folder_off_the_list_fails(self):
        code, out = run({'extras/Thing.h': '#pragma once\n'})
        self.assertEqual(code, 1, out)
        self.assertIn('extras: not on any layer', out)


if __name__ == '__main__':
    unittest.main()
