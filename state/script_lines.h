// The lines of tonesplit.py, the script that the module's statements carry
// out: a failing statement reports its line, so that the traceback reads as
// the script's would. One entry per statement, the statement beside it.
#ifndef TONESPLIT_STATE_SCRIPT_LINES_H
#define TONESPLIT_STATE_SCRIPT_LINES_H

#include "state/module_state.h"

namespace tonesplit {

enum ScriptLine {
  LINE_IMPORT_CV2 = 1,         // import cv2
  LINE_IMPORT_NUMPY = 2,       // import numpy as np
  LINE_IMPORT_OS = 3,          // import os
  LINE_IMPORT_SYS = 4,         // import sys
  LINE_DEF_SHOW_IMG = 7,       // def _show_img(im_inp, msg=None):
  LINE_IF_MSG = 8,             //     if msg is not None:
  LINE_PRINT_MSG = 9,          //         print "[IMAGE] " + msg
  LINE_SHAPE = 10,             //     h, w = im_inp.shape[:2]
  LINE_NAMED_WINDOW = 11,      //     cv2.namedWindow("Example", cv2.WINDOW_NORMAL)
  LINE_RESIZE_WINDOW = 12,     //     cv2.resizeWindow("Example", int(w * 0.8), int(h * 0.8))
  LINE_MOVE_WINDOW = 13,       //     cv2.moveWindow("Example", 600, 20)
  LINE_IMSHOW = 14,            //     cv2.imshow("Example", im_inp)
  LINE_WAIT_KEY = 15,          //     k = cv2.waitKey()
  LINE_IF_ESCAPE = 16,         //     if k == 27:
  LINE_DESTROY_WINDOWS = 17,   //         cv2.destroyAllWindows()
  LINE_READ_PATH = 20,         // jpg_file = sys.argv[1]
  LINE_IMREAD = 21,            // im_inp = cv2.imread(jpg_file)
  LINE_GRAY = 22,              // im_gray = cv2.cvtColor(im_inp, cv2.COLOR_BGR2GRAY)
  LINE_THRESHOLD_OTSU = 23,    // thresh_val, im_thresh_1 = cv2.threshold(im_gray, 0, 255,
                               //                                         cv2.THRESH_BINARY + cv2.THRESH_OTSU)
  LINE_SCALE_LEVEL = 25,       // thresh_val = thresh_val * 1.5
  LINE_THRESHOLD_SCALED = 26,  // _, im_thresh_2 = cv2.threshold(im_gray, thresh_val, 255, cv2.THRESH_BINARY)
  LINE_SHOW_COMPOSITE = 28,    // _show_img(np.hstack((im_gray, im_thresh_1, im_thresh_2)))

  // A start-up step that stands for no statement reports the first line.
  LINE_START_UP = LINE_IMPORT_CV2,
};

// Every failing statement records where it stands in the script before it
// leaves through its function's error exit.
inline void record_failure_line(ScriptLine line) {
  module_state().failure_line = line;
  module_state().failure_file = script_file_name;
}

}  // namespace tonesplit

#endif  // TONESPLIT_STATE_SCRIPT_LINES_H
