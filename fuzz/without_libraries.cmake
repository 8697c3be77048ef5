# cmake -DIN=profile.json -DOUT=seed.json -P without_libraries.cmake: the install profile with an
# empty "libraries" list.
file(READ ${IN} profile)
string(JSON profile SET "${profile}" libraries "[]")
file(WRITE ${OUT} "${profile}")
