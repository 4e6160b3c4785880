// A modal question whose answer the caller awaits as a boolean.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';

export interface ConfirmOptions {
  title?: string;
  message?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  variant?: 'primary' | 'danger';
}

export type ConfirmFn = (options: ConfirmOptions) => Promise<boolean>;

const ConfirmContext = createContext<ConfirmFn | null>(null);

export function useConfirm(): ConfirmFn {
  const confirm = useContext(ConfirmContext);
  if (!confirm) throw new Error('useConfirm must be used within ConfirmProvider');
  return confirm;
}

interface OpenRequest extends ConfirmOptions {
  visible: true;
  /** Tells requests apart, so a newer one mounts a fresh dialog and takes the focus. */
  serial: number;
}

export function ConfirmProvider({ children }: { children?: ReactNode }) {
  const [request, setRequest] = useState<OpenRequest | null>(null);
  const settle = useRef<((answer: boolean) => void) | null>(null);
  const serial = useRef(0);

  const confirm = useCallback<ConfirmFn>((options) => {
    // Only one question is shown at a time: one still open is answered "no",
    // so its caller never waits for an answer that cannot come.
    settle.current?.(false);
    return new Promise<boolean>((resolve) => {
      settle.current = resolve;
      serial.current += 1;
      setRequest({ ...options, visible: true, serial: serial.current });
    });
  }, []);

  const answer = useCallback((value: boolean) => {
    const resolve = settle.current;
    settle.current = null;
    resolve?.(value);
    setRequest(null);
  }, []);

  // A caller's promise must not hang when the provider goes away.
  useEffect(() => () => settle.current?.(false), []);

  return (
    <ConfirmContext.Provider value={confirm}>
      {children}
      {request && <ConfirmDialog key={request.serial} request={request} onAnswer={answer} />}
    </ConfirmContext.Provider>
  );
}

function ConfirmDialog({ request, onAnswer }: { request: OpenRequest; onAnswer: (value: boolean) => void }) {
  const variant = request.variant === 'danger' ? 'danger' : 'primary';
  const confirmButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    // A destructive action is never one Enter away: the focus starts on Cancel.
    (variant === 'danger' ? cancelButton : confirmButton).current?.focus();
  }, [variant]);

  return (
    <div className="confirm-overlay" onClick={() => onAnswer(false)}>
      <div className="confirm-modal" role="dialog" aria-modal="true" onClick={(event) => event.stopPropagation()}>
        <h3 className="confirm-modal__title">{request.title ?? ''}</h3>
        <p className="confirm-modal__message">{request.message ?? ''}</p>
        <div className="confirm-modal__actions">
          <button
            ref={cancelButton}
            type="button"
            className="confirm-modal__btn confirm-modal__btn--cancel"
            onClick={() => onAnswer(false)}
          >
            {request.cancelLabel || 'Cancel'}
          </button>
          <button
            ref={confirmButton}
            type="button"
            className={`confirm-modal__btn confirm-modal__btn--${variant}`}
            onClick={() => onAnswer(true)}
          >
            {request.confirmLabel || 'Confirm'}
          </button>
        </div>
      </div>
    </div>
  );
}
