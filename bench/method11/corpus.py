# The 30 MB mix of the method-11 and packing benchmarks: 20 MB of C headers from /usr/include
# followed by 10 MB of shared libraries from /usr/lib, in name order.
#   python3 bench/method11/corpus.py OUT
import os, sys
out = open(sys.argv[1], 'wb')
def take(paths, limit):
    n = 0
    for p in paths:
        try:
            data = open(p, 'rb').read()
        except OSError:
            continue
        data = data[:limit - n]
        out.write(data)
        n += len(data)
        if n == limit:
            return
    sys.exit('not enough source files')
headers = sorted(os.path.join(r, f) for r, _, fs in os.walk('/usr/include') for f in fs
                 if f.endswith('.h'))
lib = '/usr/lib/x86_64-linux-gnu'
libs = sorted(os.path.join(lib, f) for f in os.listdir(lib)
              if '.so' in f and not os.path.islink(os.path.join(lib, f))
              and os.path.isfile(os.path.join(lib, f)))
take(headers, 20000000)
take(libs, 10000000)
