# zlib at level 9 with a window of 2^13 bytes, in the gzip format: the peer of method 11, whose
# window is 8 KB too.
#   python3 bench/method11/gzip8k.py IN OUT
import sys, zlib
data = open(sys.argv[1], 'rb').read()
c = zlib.compressobj(9, zlib.DEFLATED, 16 + 13)
open(sys.argv[2], 'wb').write(c.compress(data) + c.flush())
