/* The interrupt (SIGINT) as seen from C: whether one arrived since the last
 * check, and the handler's installation. */
#ifndef Py_INTRCHECK_H
#define Py_INTRCHECK_H

PyAPI_FUNC(int) PyOS_InterruptOccurred(void);
PyAPI_FUNC(void) PyOS_InitInterrupts(void);
PyAPI_FUNC(void) PyOS_FiniInterrupts(void);

#endif /* !Py_INTRCHECK_H */
