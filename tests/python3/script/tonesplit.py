import cv2
import numpy as np
import os
import sys


def _show_img(im_inp, msg=None):
    if msg is not None:
        print("[IMAGE] " + msg)
    h, w = im_inp.shape[:2]
    cv2.namedWindow("Example", cv2.WINDOW_NORMAL)
    cv2.resizeWindow("Example", int(w * 0.8), int(h * 0.8))
    cv2.moveWindow("Example", 600, 20)
    cv2.imshow("Example", im_inp)
    k = cv2.waitKey()
    if k == 27:
        cv2.destroyAllWindows()


jpg_file = sys.argv[1]
im_inp = cv2.imread(jpg_file)
im_gray = cv2.cvtColor(im_inp, cv2.COLOR_BGR2GRAY)
thresh_val, im_thresh_1 = cv2.threshold(im_gray, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)

thresh_val = thresh_val * 1.5
_, im_thresh_2 = cv2.threshold(im_gray, thresh_val, 255, cv2.THRESH_BINARY)

_show_img(np.hstack((im_gray, im_thresh_1, im_thresh_2)))
