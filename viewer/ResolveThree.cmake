# cmake -DIN=file -DOUT=file -P ResolveThree.cmake: copies a three.js add-on, importing
# three from the file beside it.
file(READ ${IN} text)
string(REPLACE "from 'three';" "from './three.module.js';" text "${text}")
file(WRITE ${OUT} "${text}")
