#!/usr/bin/python3
"""Compiles a corpus of programs with one `tavrine` binary and keeps what it
wrote, or compares it with what another binary wrote before: work on the
compiler's speed must leave every output byte, message and exit status as
it was.

The corpus: every .tvn under examples/, stdlib/, bench/programs/ and the
fuzz corpora (modules that are not programs give their error messages,
which must stay too), and the generated programs of
compile_vs_py_compile.py at 10,000 and 50,000 lines.

usage: compile_corpus.py keep DIR [TAVRINE]      write the outputs into DIR
       compile_corpus.py compare DIR [TAVRINE]   compile again and compare with DIR
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

ROOTS = ('examples', 'stdlib', 'bench/programs', 'fuzz')
HERE = os.path.dirname(os.path.abspath(__file__))


def sources(tmp):
    found = []
    for root in ROOTS:
        for folder, _, names in os.walk(root):
            found += [os.path.join(folder, n) for n in sorted(names) if n.endswith('.tvn')]
    sys.path.insert(0, HERE)
    import compile_vs_py_compile as generated
    for size in generated.SIZES:
        text, _ = generated.tavrine_program(size)
        path = os.path.join(tmp, f'gen{size}.tvn')
        with open(path, 'w') as f:
            f.write(text)
        found.append(path)
    return sorted(found)


def compile_one(tavrine, source, tmp):
    out = os.path.join(tmp, 'out.tvnc')
    if os.path.exists(out):
        os.remove(out)
    run = subprocess.run([tavrine, 'compile', source, '-o', out], capture_output=True, timeout=120)
    body = open(out, 'rb').read() if os.path.exists(out) else b''
    # Temporary paths differ from run to run; messages are compared without them.
    scrub = lambda b: b.replace(tmp.encode(), b'TMP')
    return {'status': run.returncode, 'stdout': scrub(run.stdout).decode(errors='replace'),
            'stderr': scrub(run.stderr).decode(errors='replace'),
            'output': hashlib.sha256(body).hexdigest(), 'size': len(body)}


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ('keep', 'compare'):
        sys.exit(__doc__)
    mode, folder = sys.argv[1], sys.argv[2]
    tavrine = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else 'build/bin/tavrine')
    with tempfile.TemporaryDirectory() as tmp:
        results = {}
        for source in sources(tmp):
            key = source.replace(tmp, 'TMP')
            results[key] = compile_one(tavrine, source, tmp)
    record = os.path.join(folder, 'corpus.json')
    if mode == 'keep':
        os.makedirs(folder, exist_ok=True)
        with open(record, 'w') as f:
            json.dump(results, f, indent=1, sort_keys=True)
        built = sum(1 for r in results.values() if r['status'] == 0)
        print(f'kept {len(results)} programs ({built} compiled) in {record}')
        return
    kept = json.load(open(record))
    differ = [k for k in sorted(set(kept) | set(results)) if kept.get(k) != results.get(k)]
    for k in differ:
        print(f'DIFFERS: {k}\n  before: {kept.get(k)}\n  after:  {results.get(k)}')
    print(f'{len(results)} programs, {len(differ)} differ')
    sys.exit(1 if differ else 0)


if __name__ == '__main__':
    main()
